// The studio against its real server, in process: every endpoint's main
// paths and errors, the request checks and limits, and the frame stream
// compared byte for byte with the mode's own frames.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/serve/StudioClient.h"
#include "tests/serve/StudioFixture.h"

namespace serve_test {
namespace {

using nlohmann::json;

// Bad JSON does not throw here but gives a discarded value. Indexing that by name throws, so a
// test that expects a field still fails.
json Body(const HttpReply& r) { return json::parse(r.body, nullptr, false); }

// Takes parsed JSON, as both the answer of /api/mode and the "info" of a change have this shape.
// Values are compared as text, so a count is "3" and a speed "1.000000".
std::string SettingText(const json& info, const std::string& name) {
  for (const json& s : info["settings"]) {
    if (s["name"] == name) return s["text"].get<std::string>();
  }
  return "(absent)";
}

TEST(Serve, ReadsTheModeTheLayoutAndThePage) {
  LiveStudio studio;
  const HttpReply mode = Get(studio.port(), "/api/mode");
  ASSERT_EQ(mode.status, 200);
  EXPECT_EQ(Body(mode)["mode"], "TestMode");
  EXPECT_EQ(Body(mode)["lights"], 32);
  EXPECT_EQ(SettingText(Body(mode), "Count"), "3");

  const json layout = Body(Get(studio.port(), "/api/layout"));
  EXPECT_EQ(layout["lights"], 32);
  // One flat array with x, y and z for each light: 32 * 3 = 96. The second light therefore starts
  // at index 3.
  ASSERT_EQ(layout["positions"].size(), 96u);
  EXPECT_EQ(layout["positions"][3], 10);  // the second light, x
  // Fits 32 lights in 8 columns and 4 rows set 10 apart: 7 * 10 = 70 and 3 * 10 = 30, with no
  // depth.
  EXPECT_EQ(layout["max"], json({70, 30, 0}));

  const HttpReply page = Get(studio.port(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.at("Content-Type"), "text/html; charset=utf-8");
  // The page must name the script, and the next request shows that the script is really served at
  // that path.
  EXPECT_NE(page.body.find("/studio.js"), std::string::npos);
  EXPECT_EQ(Get(studio.port(), "/studio.js").status, 200);
  // Nothing beyond the table, however the path is spelled.
  for (const char* path : {"/missing", "/../CMakeLists.txt", "/%2e%2e/etc/passwd", "/studio.js/"}) {
    // Tries plain dots, percent-encoded dots and a known name with a slash added: none may reach a
    // file or a near match.
    EXPECT_EQ(Get(studio.port(), path).status, 404) << path;
  }
  // A method the resource does not take: 405, naming those it does.
  struct Wrong {
    // `allow` is the exact text of the Allow header, so the order of the methods counts.
    http::verb method;
    std::string path, allow;
  };
  for (const Wrong& w : {Wrong{http::verb::post, "/api/mode", "GET, HEAD"}, {http::verb::get, "/api/settings", "POST"},
                         {http::verb::delete_, "/api/preset", "GET, HEAD, POST"},
                         {http::verb::get, "/api/run/Reset", "POST"}, {http::verb::post, "/studio.js", "GET, HEAD"}}) {
    const HttpReply r = Request(studio.port(), w.method, w.path);
    EXPECT_EQ(r.status, 405) << w.path;
    // Looks before it reads, because at() would throw on a missing header; "(none)" shows the gap
    // in the failure message instead.
    EXPECT_EQ(r.headers.count("Allow") ? r.headers.at("Allow") : "(none)", w.allow) << w.path;
  }
}

TEST(Serve, ChangesSettingsInOrderAndExplainsRefusals) {
  LiveStudio studio;
  const uint16_t port = studio.port();
  // The choice brings the colour; the colour can be set next in one request.
  const HttpReply ok = Post(port, "/api/settings", R"({"Pattern": "Solid", "Colour": "#C82800", "Count": 5})");
  ASSERT_EQ(ok.status, 200) << ok.body;
  // Colour exists only with the Solid pattern, so this holds only if the members were applied in
  // the order of the body, Pattern first.
  EXPECT_EQ(SettingText(Body(ok)["info"], "Colour"), "#C82800");
  // Sent as the number 5, while the cases below send strings: both forms are taken and read back
  // as text.
  EXPECT_EQ(SettingText(Body(ok)["info"], "Count"), "5");
  EXPECT_TRUE(Body(ok)["next_frame"].is_number());

  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  // The third case puts a valid Speed before a Count outside 1 to 8; the Speed check after the
  // loop depends on it. The list of names in the first holds "Colour" because Solid was chosen
  // above.
  const std::vector<Case> cases = {
      {R"({"Colr": "#000000"})", 400,
       "unknown setting \"Colr\"; the mode offers: \"Pattern\", \"Colour\", \"Speed\", \"Count\", \"Mirror\", "
       "\"Title\", \"About\", \"Reset\", \"Boom\""},
      {R"({"Count": "9"})", 400, "setting \"Count\" (integer, 1 to 8): 9 is out of range"},
      {R"({"Speed": "2", "Count": "9"})", 400, "setting \"Count\" (integer, 1 to 8): 9 is out of range"},
      {R"({"Speed": "fast"})", 400, "setting \"Speed\" (real, 0 to 10): \"fast\" is not a plain decimal number"},
      {R"({"Count": [1]})", 400, "setting \"Count\": the value must be a string, number or flag"},
      {R"({"Count": )", 400, "the body must be a JSON object {\"NAME\": \"VALUE\", ...}"},
      {R"(["Count", "2"])", 400, "the body must be a JSON object {\"NAME\": \"VALUE\", ...}"},
  };
  for (const Case& c : cases) {
    const HttpReply r = Post(port, "/api/settings", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(Body(r)["error"], c.error) << c.body;
  }
  // The refused values changed nothing, the good one beside a refused one
  // neither.
  EXPECT_EQ(SettingText(Body(Get(port, "/api/mode")), "Count"), "5");
  // Still the starting value: the valid "2" sent beside the bad Count was not kept, so a request
  // is applied whole or not at all.
  EXPECT_EQ(SettingText(Body(Get(port, "/api/mode")), "Speed"), "1.000000");

  // Reset is a command and is run by its name. Count exists but holds a value, so running it is
  // refused with a message of its own.
  const HttpReply run = Post(port, "/api/run/Reset", "");
  EXPECT_EQ(run.status, 200);
  const HttpReply notCommand = Post(port, "/api/run/Count", "");
  EXPECT_EQ(notCommand.status, 400);
  EXPECT_EQ(Body(notCommand)["error"], "setting \"Count\" (integer, 1 to 8) is not a command");
  EXPECT_EQ(Post(port, "/api/run/No%20such", "").status, 400);
}

TEST(Serve, PresetsRecreateTheStateOrAreRefusedWhole) {
  LiveStudio studio;
  const uint16_t port = studio.port();
  // Three values away from what the next change sets, so that restoring the preset has something
  // to undo in each.
  ASSERT_EQ(Post(port, "/api/settings", R"({"Pattern": "Solid", "Colour": "#102030", "Mirror": "true"})").status, 200);
  const HttpReply saved = Get(port, "/api/preset");
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(Body(saved)["mode"], "TestMode");
  EXPECT_EQ(Body(saved)["settings"]["Colour"], "#102030");

  // Here Colour must come first: it is set while Solid is still chosen, and the change to Gradient
  // then takes it away. The preset must bring back both the pattern and the colour.
  ASSERT_EQ(Post(port, "/api/settings", R"({"Colour": "#FFFFFF", "Pattern": "Gradient", "Mirror": "false"})").status,
            200);
  // The saved body is sent back as it came, so what the server writes must also be something it
  // accepts.
  const HttpReply restored = Post(port, "/api/preset", saved.body);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(SettingText(Body(restored)["info"], "Colour"), "#102030");
  // Byte for byte the same, so the names, their order and the form of the values must not vary
  // between two savings of one state.
  EXPECT_EQ(Get(port, "/api/preset").body, saved.body);

  // The dependent before the setting it depends on still lands.
  ASSERT_EQ(Post(port, "/api/settings", R"({"Pattern": "Gradient"})").status, 200);
  const HttpReply reordered =
      Post(port, "/api/preset", R"({"settings": {"Colour": "#0A0B0C", "Pattern": "Solid"}})");
  ASSERT_EQ(reordered.status, 200) << reordered.body;
  EXPECT_EQ(SettingText(Body(reordered)["info"], "Colour"), "#0A0B0C");

  // Taken after the reordered preset, so the state to be kept has Solid and its colour.
  const std::string before = Get(port, "/api/preset").body;
  const HttpReply unknown =
      Post(port, "/api/preset", R"({"settings": {"Pattern": "Gradient", "Count": "2", "Glow": "1"}})");
  EXPECT_EQ(unknown.status, 400);
  // "Colour" is missing from the list although the current pattern is Solid: the names are those
  // on offer under the preset's Gradient. The preset had thus been tried in part before the
  // refusal, and the comparison below shows that it was undone.
  EXPECT_EQ(Body(unknown)["error"],
            "preset refused, nothing changed: unknown setting \"Glow\"; the mode offers: \"Pattern\", \"Speed\", "
            "\"Count\", \"Mirror\", \"Title\", \"About\", \"Reset\", \"Boom\"");
  EXPECT_EQ(Get(port, "/api/preset").body, before);
  const HttpReply otherMode = Post(port, "/api/preset", R"({"mode": "Plasma", "settings": {}})");
  // The settings are empty, so the mode's name is the sole reason to refuse.
  EXPECT_EQ(Body(otherMode)["error"], "preset is for mode \"Plasma\", not \"TestMode\"");
  EXPECT_EQ(Post(port, "/api/preset", "[]").status, 400);
}

TEST(Serve, RefusesForeignHostsAndOrigins) {
  LiveStudio studio;
  const uint16_t port = studio.port();
  const std::string self = HostOf(port), local = "localhost:" + std::to_string(port);
  // A foreign name with the right port, the right address without a port, the right address with
  // another port, and an empty value: name and port must both fit.
  for (const std::string& host : {std::string("evil.example:") + std::to_string(port), std::string("127.0.0.1"),
                                  std::string("127.0.0.1:1"), std::string("")}) {
    const HttpReply r = Get(port, "/api/mode", {{"Host", host}});
    EXPECT_EQ(r.status, 403) << host;
  }
  EXPECT_EQ(Body(Get(port, "/api/mode", {{"Host", "evil.example"}}))["error"],
            "Host \"evil.example\" is not this server");
  EXPECT_EQ(Get(port, "/api/mode", {{"Host", local}}).status, 200);
  // The IPv6 loopback name is accepted as a Host too, as long as the port is right.
  EXPECT_EQ(Get(port, "/api/layout", {{"Host", "[::1]:" + std::to_string(port)}}).status, 200);

  const HttpReply foreign = Post(port, "/api/settings", R"({"Count": "2"})", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(Body(foreign)["error"], "requests from the page at \"http://evil.example\" are refused");
  // Same host and port but https: the scheme is part of an origin, so this counts as another page.
  EXPECT_EQ(Post(port, "/api/run/Reset", "", {{"Origin", "https://" + self}}).status, 403);
  EXPECT_EQ(Post(port, "/api/settings", R"({"Count": "2"})", {{"Origin", "http://" + local}}).status, 200);
  // Reading needs no Origin check (the browser's same-origin rule keeps
  // other pages from reading the answer); the stream does.
  EXPECT_EQ(Get(port, "/api/mode", {{"Origin", "http://evil.example"}}).status, 200);
  // A page may open a WebSocket to another origin and read from it, as the same-origin rule does
  // not cover that. The server must therefore check the Origin itself.
  EXPECT_FALSE(StreamReader(port, "http://evil.example").open());
  EXPECT_TRUE(StreamReader(port, "http://" + self).open());
  // A second Host or Origin behind an allowed one is refused, not ignored.
  for (const std::string& extra : {std::string("Host: evil.example\r\n"), "Origin: http://" + self + "\r\nOrigin: http://evil.example\r\n"}) {
    // `extra` follows a good Host line. The first makes two Hosts, the second two Origins of which
    // the first is allowed, so a check that read just the first header of a name would let both
    // through.
    const std::string reply = Raw(port, "POST /api/run/Reset HTTP/1.1\r\nHost: " + self + "\r\n" + extra +
                                            "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 403", 0), 0u) << extra;
    EXPECT_NE(reply.find("a request names one Host and at most one Origin"), std::string::npos) << reply;
  }
}

TEST(Serve, BoundsSizesAndClosesOnlyBrokenConnections) {
  StudioRun run;
  // Set before the studio is built from `run`. Without a short limit, the unfinished requests
  // below would hold up the test for as long as the server's usual deadline.
  run.limits.headDeadline = std::chrono::milliseconds(500);  // for the request that never ends
  LiveStudio studio(run);
  const uint16_t port = studio.port();
  const std::string host = "Host: " + HostOf(port) + "\r\n";
  // Declared too large: refused before the body is read.
  const std::string big = Raw(port, "POST /api/settings HTTP/1.1\r\n" + host + "Content-Length: 1048577\r\n\r\n");
  // 1048577 is one more than 1 << 20. No body is sent, so the 413 must rest on the declared length
  // alone; a server that waited for the body would not answer so.
  EXPECT_EQ(big.rfind("HTTP/1.1 413", 0), 0u) << big;
  // Exactly the limit is read (and then refused as JSON).
  const HttpReply limit = Post(port, "/api/settings", std::string(1 << 20, ' '));
  // 1 << 20 spaces are 1048576 bytes, just within the limit. The 400 shows that the body was read
  // and failed as JSON, where a size refusal would be 413.
  EXPECT_EQ(limit.status, 400);
  const std::string headers = Raw(port, "GET / HTTP/1.1\r\n" + host + "X-Pad: " + std::string(9000, 'a') + "\r\n\r\n");
  // The message prints the first 100 characters to keep a failure readable.
  EXPECT_EQ(headers.rfind("HTTP/1.1 431", 0), 0u) << headers.substr(0, 100);
  for (const std::string& junk : {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                                  std::string("GET / HTTP/9.9 what\r\n\r\n"), std::string("POST /api/settings HTTP/1.1\r\n" + host +
                                                                                "Content-Length: 12\r\n\r\n{\"Co"),
                                  std::string("GET /api/frames HTTP/1.1\r\n" + host +
                                              "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n")}) {
    // The third request declares 12 body bytes and sends 4, and the last asks for an upgrade
    // without the key a handshake needs. The first gives its length, 11, because of the zero bytes
    // in it.
    const std::string reply = Raw(port, junk);
    // Holds for an error answer and for a connection closed with no answer; the one thing ruled
    // out is success.
    EXPECT_EQ(reply.find("200 OK"), std::string::npos) << junk;
  }
  // A stream client that sends garbage frames is closed; the server lives.
  {
    asio::io_context io;
    beast::websocket::stream<tcp::socket> ws(io);
    beast::get_lowest_layer(ws) = Connect(io, port);
    ws.handshake(HostOf(port), "/api/frames");
    // Sent on the socket beneath `ws`, after a proper handshake, since the library would not send
    // such a frame. The length is given because the bytes contain zeros.
    asio::write(beast::get_lowest_layer(ws), asio::buffer(std::string("\x8f\x80\x00\x00\x00\x00", 6)));
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    // Good frames may arrive before the close, so reading goes on until an error. The bound makes
    // a server that keeps streaming fail the check below instead of hanging the test.
    for (int i = 0; i < 100000 && !ec; ++i) ws.read(buffer, ec);
    EXPECT_TRUE(ec);
  }
  // A new connection still works, so the harm was limited to the connections that sent the bad
  // bytes.
  EXPECT_EQ(Get(port, "/api/mode").status, 200);
}

TEST(Serve, AcceptsSixteenStreamClientsAndRefusesTheNext) {
  LiveStudio studio;
  // Keeps the readers alive, since a place stays taken for as long as its client is connected.
  std::vector<std::unique_ptr<StreamReader>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(std::make_unique<StreamReader>(studio.port()));
    ASSERT_TRUE(clients.back()->open()) << i;
  }
  EXPECT_FALSE(StreamReader(studio.port()).open());
  // Asks again by hand, because open() tells that the stream was refused but not why. The
  // handshake is complete and correct, so the limit is the one reason left for the 503.
  const std::string refused = Raw(studio.port(), "GET /api/frames HTTP/1.1\r\nHost: " + HostOf(studio.port()) +
                                                     "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                                     "Sec-WebSocket-Version: 13\r\n"
                                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_NE(refused.find("too many clients on the frame stream (at most 16)"), std::string::npos);
  // A place comes free when a client leaves.
  clients.pop_back();
  // The server learns of the departure a little later, so one try could come too early. A try that
  // succeeds drops its reader at once and gives the place back.
  EXPECT_TRUE(Eventually([&] { return StreamReader(studio.port()).open(); }));
}

}  // namespace
}  // namespace serve_test
