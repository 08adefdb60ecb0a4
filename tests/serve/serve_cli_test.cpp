// `modehost serve` as a user runs it, and --preset on the other subcommands.
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "tests/serve/StudioClient.h"
#include "tests/serve/TlsClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HeldPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

namespace {

using test_support::Child;
using test_support::RunIn;
using test_support::TempDir;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// child process opens it. Writing to the same path again replaces the old text.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The printed address answers; SIGINT or SIGTERM leaves the mode in order
// (onExit, then DestroyMode) with the browsers' connections closed.
TEST(ServeCommand, ServesUntilASignalAndLeavesTheModeInOrder) {
  // Each signal gets its own directory and process, so the log holds the calls of one run.
  for (int signal : {SIGINT, SIGTERM}) {
    TempDir dir;
    const std::string log = dir / "calls.log";
    // Port 0 lets the system choose a free port, so the printed address is the one place to learn
    // it.
    Child child({MODEHOST, "serve", HOST_TEST_MODE, "--layout", "strip:5", "--listen", "127.0.0.1:0", "--set",
                 "Count=4"},
                {"HOST_TEST_MODE_LOG=" + log}, dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(child.started());
    // Output may arrive in parts; only the newline shows that the address is complete and can be
    // cut out.
    ASSERT_TRUE(test_support::Eventually([&] { return child.OutputSoFar().find('\n') != std::string::npos; }));
    const std::string url = child.OutputSoFar().substr(0, child.OutputSoFar().find('\n'));
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const uint16_t port = static_cast<uint16_t>(std::stoi(url.substr(17)));
    // Built again from the port, which shows that the line holds nothing beyond the address and
    // its slash.
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/");
    const serve_test::HttpReply mode = serve_test::Get(port, "/api/mode");
    ASSERT_EQ(mode.status, 200);
    EXPECT_EQ(nlohmann::json::parse(mode.body)["lights"], 5);
    // Opened before the signal, so the server has a live stream to end when it stops. The first
    // frame shows that the stream was running.
    serve_test::StreamReader reader(port);
    ASSERT_TRUE(reader.open());
    EXPECT_FALSE(reader.Next().bytes.empty());

    child.Signal(signal);
    const test_support::RunResult r = child.Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    // Read after Wait, when the process has ended and its last calls are in the log.
    const std::string calls = test_support::ReadFile(log);
    // Both pairs are 13 characters long: "create\nenter\n" is 7 + 6 and "exit\ndestroy\n" is 5 +
    // 8. The calls between them are left open.
    EXPECT_EQ(calls.substr(0, 13), "create\nenter\n");
    EXPECT_EQ(calls.substr(calls.size() - 13), "exit\ndestroy\n");
    EXPECT_NE(r.err.find("; stopped by signal " + std::to_string(signal) + "\n"), std::string::npos) << r.err;
    // The stream ended with the run.
    for (int i = 0; i < 100000; ++i) {
      // Frames sent before the stop can still be waiting, so they are read away first; an empty
      // result marks the end. The bound on the loop makes a stream that does not end fail the test
      // instead of hanging it.
      if (reader.Next().bytes.empty()) break;
    }
    EXPECT_TRUE(reader.Next().bytes.empty());
  }
}

TEST(ServeCommand, RefusesBadAddresses) {
  TempDir dir;
  struct Case {
    std::string listen, err;
  };
  // One address without a port, one with a port above 65535, and one with a host name, which is
  // refused without being looked up.
  const Case cases[] = {
      {"8080", "--listen: --listen \"8080\": expected HOST:PORT"},
      {"127.0.0.1:99999", "--listen: --listen \"127.0.0.1:99999\": the port must be a number from 0 to 65535"},
      {"example.com:80", "--listen: --listen \"example.com:80\": \"example.com\" is not an IP address or localhost"},
  };
  for (const Case& c : cases) {
    const test_support::RunResult r = RunIn(dir, {MODEHOST, "serve", HOST_TEST_MODE, "--listen", c.listen});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A port in use: the studio's own, kept open by the first run.
  Child first({MODEHOST, "serve", HOST_TEST_MODE, "--listen", "127.0.0.1:0"}, {}, dir / "o1.txt", dir / "e1.txt");
  // The first run must have printed its address before the second starts: by then it holds the
  // port, and the port is known.
  ASSERT_TRUE(test_support::Eventually([&] { return first.OutputSoFar().find('\n') != std::string::npos; }));
  const std::string url = first.OutputSoFar();
  // The output is not cut at the newline here, so the port is taken from index 17 up to the next
  // slash.
  const std::string port = url.substr(17, url.find('/', 17) - 17);
  const test_support::RunResult busy = RunIn(dir, {MODEHOST, "serve", HOST_TEST_MODE, "--listen", "127.0.0.1:" + port});
  EXPECT_EQ(busy.status, 1);
  // Compares the whole of stderr, so a second message or a usage text would fail it.
  EXPECT_EQ(busy.err, "modehost: --listen \"127.0.0.1:" + port + "\": cannot listen: Address already in use\n");
  // Stopped only now, because the port had to stay taken while the second run tried it.
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait().status, 0);
}

// Over TLS the printed address is https:// and a client that trusts the
// certificate is served; files that cannot serve are refused at start, before
// the port is even tried.
TEST(ServeCommand, ServesOverTlsAndRefusesTlsFilesItCannotUse) {
  TempDir dir;
  const test_support::TestCertificate cert = test_support::MakeCertificate(dir.path());
  // A valid pair of its own. Its key is used below with the first certificate, so the mismatch is
  // the one thing wrong.
  const test_support::TestCertificate other = test_support::MakeCertificate(dir.path(), "other");
  Child child({MODEHOST, "serve", HOST_TEST_MODE, "--layout", "strip:5", "--listen", "127.0.0.1:0", "--tls-cert",
               cert.certFile, "--tls-key", cert.keyFile},
              {}, dir / "out.txt", dir / "err.txt");
  ASSERT_TRUE(test_support::Eventually([&] { return child.OutputSoFar().find('\n') != std::string::npos; }));
  const std::string url = child.OutputSoFar().substr(0, child.OutputSoFar().find('\n'));
  ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url;
  const uint16_t port = static_cast<uint16_t>(std::stoi(url.substr(18)));
  const serve_test::HttpReply mode = serve_test::TlsClient(port, cert.pem).Request(serve_test::http::verb::get, "/api/mode");
  EXPECT_EQ(mode.status, 200);
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait().status, 0);

  // Holds the port until the test ends. If the server tried the port before the files, the cases
  // below would report the address in use instead of the TLS error.
  const test_support::HeldPort busy;
  const std::string listen = "127.0.0.1:" + std::to_string(busy.port());
  struct Case {
    std::vector<std::string> tls;
    std::string err;
  };
  // The first two give one option without the other and fail on the command line; the last two
  // name both files and fail on what is, or is not, in them.
  const Case cases[] = {
      {{"--tls-cert", cert.certFile}, "--tls-cert requires --tls-key"},
      {{"--tls-key", cert.keyFile}, "--tls-key requires --tls-cert"},
      {{"--tls-cert", cert.certFile, "--tls-key", other.keyFile},
       "modehost: TLS key \"" + other.keyFile + "\" does not belong to the certificate \"" + cert.certFile + "\"\n"},
      {{"--tls-cert", dir / "none.crt", "--tls-key", cert.keyFile},
       "modehost: TLS certificate \"" + (dir / "none.crt") + "\": cannot be read: No such file or directory\n"},
  };
  // The error is searched for, not compared whole, so other text may stand around it.
  for (const Case& c : cases) {
    std::vector<std::string> args = {MODEHOST, "serve", HOST_TEST_MODE, "--listen", listen};
    args.insert(args.end(), c.tls.begin(), c.tls.end());
    const test_support::RunResult r = RunIn(dir, args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST(PresetOption, AppliesAPresetBeforeSetOnEverySubcommand) {
  TempDir dir;
  const std::string preset = dir / "look.json";
  // Count is 6 here and 2 in --set, so the result tells which came last. Colour stands before
  // Pattern although it depends on it, so the preset must not be applied simply in file order.
  Write(preset, R"({"mode": "TestMode", "settings": {"Colour": "#0A0B0C", "Pattern": "Solid", "Count": "6"}})");
  const test_support::RunResult r =
      RunIn(dir, {MODEHOST, "info", HOST_TEST_MODE, "--json", "--preset", preset, "--set", "Count=2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json info = nlohmann::json::parse(r.out);
  // Both stay empty if the setting is missing, and the comparisons below then fail.
  std::string color, count;
  for (const auto& s : info["settings"]) {
    if (s["name"] == "Colour") color = s["text"];
    if (s["name"] == "Count") count = s["text"];
  }
  // Was not given by --set, so it shows that the preset was applied at all.
  EXPECT_EQ(color, "#0A0B0C");
  EXPECT_EQ(count, "2");

  // No "mode" this time, which is allowed: the refusal must come from the unknown setting, not
  // from the missing name.
  Write(preset, R"({"settings": {"Pattern": "Solid", "Sparkle": "1"}})");
  const test_support::RunResult bad = RunIn(dir, {MODEHOST, "render", HOST_TEST_MODE, "--out", dir / "x.png", "--preset", preset});
  EXPECT_EQ(bad.status, 1);
  // "Colour" is among the offered names because the preset chooses Solid, the pattern that brings
  // it.
  EXPECT_EQ(bad.err,
            "modehost: preset refused, nothing changed: unknown setting \"Sparkle\"; the mode offers: \"Pattern\", "
            "\"Colour\", \"Speed\", \"Count\", \"Mirror\", \"Title\", \"About\", \"Reset\", \"Boom\"\n");
  const test_support::RunResult missing = RunIn(dir, {MODEHOST, "info", HOST_TEST_MODE, "--preset", dir / "none.json"});
  EXPECT_EQ(missing.err, "modehost: preset file \"" + (dir / "none.json") + "\": cannot be opened\n");
}

}  // namespace
