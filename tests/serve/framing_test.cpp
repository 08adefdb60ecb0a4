// How the studio's server frames requests and ends WebSocket streams, on the
// real server: each loose framing refused with its status and the
// connection closed (so no second request can hide behind it), the forms a
// server must accept served, HEAD beside every GET, and the close codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/serve/StudioClient.h"
#include "tests/serve/StudioFixture.h"

namespace serve_test {
namespace {

using nlohmann::json;

// Parse fills this in stages: status stays 0 until the reply has passed the checks, so a test that
// expects a real code also fails on a malformed or doubled reply. The parts read before a failed
// check are kept for the failure message.
struct Answer {
  int status = 0;
  std::string head;  // the status line and headers, through the blank line
  std::string body;
  bool closed = false;
};

// The one answer in `raw`; status 0 if there is not exactly one.
Answer Parse(const RawReply& raw, bool head = false) {
  Answer a;
  // Copied before the checks, so that whether the connection closed is known even for a reply that
  // is then rejected.
  a.closed = raw.closed;
  const std::size_t end = raw.received.find("\r\n\r\n");
  // rfind with position 0 is a prefix test: bytes ahead of the status line make the reply
  // unusable, as does a head that was never finished.
  if (raw.received.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
  a.head = raw.received.substr(0, end + 4);
  a.body = raw.received.substr(end + 4);
  // The leading CRLF ties the match to the start of a header line, so a longer name that ends in
  // the same words does not match. The first header is found too, since the status line's CRLF
  // stands before it.
  const std::string length = "\r\nContent-Length: ";
  const std::size_t at = a.head.find(length);
  if (at == std::string::npos) return a;
  // stoul stops at the CR after the digits. The body is everything after the head, so a second
  // answer on the same connection makes it longer than declared, and status stays 0.
  const std::size_t declared = std::stoul(a.head.substr(at + length.size()));
  // HEAD: the length GET would send, and nothing; otherwise exactly that.
  if (a.body.size() != declared && !(a.body.empty() && head)) return a;
  // "HTTP/1.1 " is nine characters, so the three digits of the code begin at index 9.
  a.status = std::stoi(raw.received.substr(9, 3));
  return a;
}

// Parsing with exceptions off gives a discarded value for bad JSON, which is no object. The
// placeholder then carries the body into the failed comparison, where a throw would hide it.
std::string ErrorOf(const Answer& a) {
  const json body = json::parse(a.body, nullptr, false);
  return body.is_object() ? body.value("error", "(no error)") : "(not JSON: " + a.body + ")";
}

// Asks the server afresh on each call, so it shows the state after whatever was sent before. A
// missing name gives a text that no test expects as a value.
std::string SettingText(uint16_t port, const std::string& name) {
  const json info = json::parse(Get(port, "/api/mode").body);
  for (const json& s : info["settings"]) {
    if (s["name"] == name) return s["text"].get<std::string>();
  }
  return "(absent)";
}

TEST(Framing, LooseFramingIsRefusedAndTheConnectionClosed) {
  LiveStudio studio;
  const uint16_t port = studio.port();
  const std::string host = "Host: " + HostOf(port) + "\r\n";
  // Ends before the framing headers: each case that uses it adds its own, with the blank line and
  // the body.
  const std::string post = "POST /api/settings HTTP/1.1\r\n" + host;
  // What a front end that framed by the other header would pass on as a
  // second request.
  const std::string smuggled = "POST /api/settings HTTP/1.1\r\n" + host +
                               "Content-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"Count\": 7}\n";
  // `what` is just the label for failures; `bytes` go out unchanged; `error` must equal the whole
  // message, not a part of it.
  struct Case {
    std::string what, bytes;
    int status;
    std::string error;
  };
  const std::string both = "a request has a Content-Length or a Transfer-Encoding, not both";
  const std::string last = "the last transfer coding must be chunked";
  const std::string folded = "header lines must not be folded";
  const std::string form = "the request target must be a path or an http:// URL";
  // The status tells two kinds of bad coding apart. "chunked, gzip" does not end in chunked, so
  // the end of the body cannot be found: 400. "gzip, chunked" has a findable end but a coding the
  // server does not know: 501. The "not HTTP" bytes give their length, 15, because a zero byte
  // among them would otherwise end the string early.
  const std::vector<Case> cases = {
      {"xchunked beside a Content-Length", post + "Transfer-Encoding: xchunked\r\nContent-Length: 2\r\n\r\n{}" + smuggled,
       400, both},
      {"xchunked alone", post + "Transfer-Encoding: xchunked\r\n\r\n" + smuggled, 400, last},
      {"chunked, then another coding", post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled, 400, last},
      {"chunked on two lines", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       "chunked may be applied only once"},
      {"a coding before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501,
       "chunked is the only transfer coding understood"},
      {"Content-Length, then chunked", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       both},
      {"chunked, then Content-Length", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n", 400,
       both},
      {"Transfer-Encoding in HTTP/1.0",
       "POST /api/settings HTTP/1.0\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
       "Transfer-Encoding needs HTTP/1.1"},
      {"a broken chunk", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", 400,
       "the request is not valid HTTP/1.1 (bad chunk)"},
      {"a folded X- header", "GET /api/mode HTTP/1.1\r\n" + host + "X-Note: a\r\n b\r\n\r\n", 400, folded},
      {"a folded Host", "GET /api/mode HTTP/1.1\r\nHost:\r\n " + HostOf(port) + "\r\n\r\n", 400, folded},
      {"a blank-led line before the headers", "GET /api/mode HTTP/1.1\r\n X-Note: a\r\n" + host + "\r\n", 400, folded},
      {"the absolute form of another host", "GET http://evil.example/api/mode HTTP/1.1\r\n" + host + "\r\n", 400,
       "the request target names another server: \"evil.example\""},
      {"the absolute form of another port", "GET http://127.0.0.1:1/api/mode HTTP/1.1\r\n" + host + "\r\n", 400,
       "the request target names another server: \"127.0.0.1:1\""},
      {"the absolute form of another scheme",
       "GET https://" + HostOf(port) + "/api/mode HTTP/1.1\r\n" + host + "\r\n", 400, form},
      {"the asterisk form", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 400, form},
      {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400,
       "the request is not valid HTTP/1.1 (bad method)"},
  };
  for (const Case& c : cases) {
    // Whole, and in pieces the server reads apart: after the request line,
    // and in the middle of the head.
    const std::size_t line = c.bytes.find("\r\n") + 2, middle = c.bytes.find("\r\n\r\n") / 2;
    // The cuts come from the bytes of the case. For "not HTTP" the first CRLF is at 11, so one cut
    // falls after 13 bytes and the other after 11 / 2 = 5. For the blank-led line, the cut after
    // the request line makes the blank the first byte of the second piece, so the folding check
    // must work across reads.
    for (const std::vector<std::string>& pieces :
         {std::vector<std::string>{c.bytes}, {c.bytes.substr(0, line), c.bytes.substr(line)},
          {c.bytes.substr(0, middle), c.bytes.substr(middle)}}) {
      // Two of the three runs have two pieces; the size of the first tells which cut failed.
      const std::string what = c.what + " in " + std::to_string(pieces.size()) + " piece(s), the first " +
                               std::to_string(pieces[0].size()) + " bytes";
      const Answer a = Parse(RawExchange(port, pieces));
      // This also catches a smuggled request that was answered: two replies make Parse return
      // status 0.
      EXPECT_EQ(a.status, c.status) << what << ":\n" << a.head;
      EXPECT_EQ(ErrorOf(a), c.error) << what;
      EXPECT_NE(a.head.find("\r\nConnection: close\r\n"), std::string::npos) << what;
      // The header is the server's promise to close; this is the closing itself.
      EXPECT_TRUE(a.closed) << what;
    }
  }
  // The smuggled request would have left 7 here. It may have been carried out without its answer
  // being seen, so the state is checked as well as the replies.
  EXPECT_EQ(SettingText(port, "Count"), "3");  // nothing smuggled through
}

TEST(Framing, ServesChunkedBodiesAndTheAbsoluteForm) {
  LiveStudio studio;
  const uint16_t port = studio.port();
  const std::string host = "Host: " + HostOf(port) + "\r\n";
  // The chunks cut the JSON inside a name: 6 bytes `{"Coun`, 7 bytes `t": "4"` and 1 byte `}` join
  // to `{"Count": "4"}`. The body parses only if the chunk sizes and line ends are removed.
  const Answer chunked = Parse(RawExchange(port, "POST /api/settings HTTP/1.1\r\n" + host +
                                                     "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                                     "6\r\n{\"Coun\r\n7\r\nt\": \"4\"\r\n1\r\n}\r\n0\r\n\r\n"));
  EXPECT_EQ(chunked.status, 200) << chunked.body;
  EXPECT_EQ(SettingText(port, "Count"), "4");

  // An empty host means that no Host line is sent at all, not a Host line with no value.
  struct Case {
    std::string target, host;
    std::string contentType;
  };
  // The authority stands for the Host, which is then ignored.
  const std::vector<Case> cases = {
      {"http://" + HostOf(port) + "/api/mode", HostOf(port), "application/json"},
      {"HTTP://LOCALHOST:" + std::to_string(port) + "/api/mode?x=1", HostOf(port), "application/json"},
      {"http://" + HostOf(port), "evil.example", "text/html; charset=utf-8"},
      {"http://" + HostOf(port) + "?x=1", "", "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    // The second target has its scheme and host in capitals, which must not matter. The last two
    // have no path and must give the HTML page, one with a Host that would be refused by itself
    // and one with none.
    const Answer a = Parse(RawExchange(port, "GET " + c.target + " HTTP/1.1\r\n" +
                                                 (c.host.empty() ? "" : "Host: " + c.host + "\r\n") +
                                                 "Connection: close\r\n\r\n"));
    EXPECT_EQ(a.status, 200) << c.target << "\n" << a.head << a.body;
    // Status 200 alone would not show which resource was served; the content type does.
    EXPECT_NE(a.head.find("\r\nContent-Type: " + c.contentType + "\r\n"), std::string::npos) << c.target;
  }
}

TEST(Framing, HeadAnswersEveryGetWithItsHeadersAlone) {
  LiveStudio studio;
  const uint16_t port = studio.port();
  for (const char* path :
       {"/", "/index.html", "/studio.css", "/studio.js", "/api/layout", "/api/mode", "/api/preset", "/api/frames"}) {
    // Parse is told when the method is HEAD, because the reply then declares the length of a body
    // that does not follow.
    const auto ask = [&](const std::string& method) {
      return Parse(RawExchange(port, method + " " + path + " HTTP/1.1\r\nHost: " + HostOf(port) +
                                         "\r\nConnection: close\r\n\r\n"),
                   method == "HEAD");
    };
    const Answer get = ask("GET"), head = ask("HEAD");
    // /api/frames is for WebSocket streams, so a plain GET gets 426, Upgrade Required. That answer
    // has a body too, and HEAD must match it like the others.
    EXPECT_EQ(get.status, std::string(path) == "/api/frames" ? 426 : 200) << path;
    EXPECT_FALSE(get.body.empty()) << path;
    // Compares the status line and the headers in full, Content-Length included. A header that
    // changed from one request to the next would break this.
    EXPECT_EQ(head.head, get.head) << path;
    // Needed beside the status: Parse also accepts a HEAD reply that carries the full body.
    EXPECT_EQ(head.body, "") << path;
  }
  // A refusal too, even one made before the head is parsed.
  const Answer refused = Parse(
      RawExchange(port, "HEAD /api/mode HTTP/1.1\r\nHost: " + HostOf(port) + "\r\nX-Note: a\r\n b\r\n\r\n"), true);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "");
  // Unlike the requests above, this one did not ask for the connection to be closed.
  EXPECT_TRUE(refused.closed);
}

// A raw close frame from the client (masked with a zero key), carrying
// `payload`.
std::string CloseFrame(const std::string& payload) {
  // The second byte holds the mask bit and the length, so a five-byte payload gives 0x85. The
  // payload must stay below 126 bytes, as longer ones need an extended length field.
  return std::string("\x88", 1) + static_cast<char>(0x80 | payload.size()) + std::string(4, '\0') + payload;
}
// High byte first, as the protocol sends it: 1000 is 0x03E8 and gives 03 E8. The braces build a
// string of exactly two characters, so zero bytes are kept and code 0 is still two bytes long.
std::string Code(unsigned code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)}; }

// What the server closes with after the client's close frame carrying
// `payload`; 0 if the stream ended without a close frame.
unsigned ServerCloseCode(uint16_t port, const std::string& payload) {
  asio::io_context io;
  beast::websocket::stream<tcp::socket> ws(io);
  beast::get_lowest_layer(ws) = Connect(io, port);
  // 64 MiB. A larger message would end the loop below with an error other than `closed`, and the
  // result would be 0.
  ws.read_message_max(64u << 20);
  ws.handshake(HostOf(port), "/api/frames");
  // Written to the socket beneath `ws`, which therefore does not know that a close was sent. It
  // goes on reading and reports the server's close frame as the one that ends the stream.
  asio::write(beast::get_lowest_layer(ws), asio::buffer(CloseFrame(payload)));
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  // Frames sent before the server saw the close may still arrive; they are read and dropped until
  // the read fails.
  while (!ec) {
    ws.read(buffer, ec);
    buffer.consume(buffer.size());
  }
  // `closed` means that a close frame arrived, and only then does reason() hold the server's code.
  // A connection that just ended gives another error, hence 0.
  return ec == beast::websocket::error::closed ? ws.reason().code : 0;
}

TEST(Framing, CloseCodesOutsideTheAllowedRangesFailTheStreamWith1002) {
  LiveStudio studio;
  // With the refused list below, this tests both sides of the edges: 999 and 1000, 1003 and 1004,
  // 1006 and 1007, 1011 and 1012, 2999 and 3000, 4999 and 5000. "bye" adds a reason text, which
  // must not disturb the code.
  for (unsigned code : {1000u, 1001u, 1002u, 1003u, 1007u, 1008u, 1009u, 1010u, 1011u, 3000u, 3999u, 4000u, 4999u}) {
    EXPECT_EQ(ServerCloseCode(studio.port(), Code(code) + "bye"), code) << code << " is echoed";
  }
  for (unsigned code : {0u, 999u, 1004u, 1005u, 1006u, 1012u, 1013u, 1014u, 1015u, 1016u, 2000u, 2999u, 5000u, 65535u}) {
    EXPECT_EQ(ServerCloseCode(studio.port(), Code(code)), 1002u) << code;
  }
  EXPECT_EQ(ServerCloseCode(studio.port(), ""), 1000u);  // no code at all: a normal close
  EXPECT_EQ(ServerCloseCode(studio.port(), "x"), 1002u);  // half a code
  // The failed streams must not have harmed the server, which still answers ordinary requests.
  EXPECT_EQ(Get(studio.port(), "/api/mode").status, 200);
}

}  // namespace
}  // namespace serve_test
