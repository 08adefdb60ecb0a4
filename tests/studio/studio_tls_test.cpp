// `modehost show SHOW.json --studio` as a user runs it, with the studio's
// TLS files named in the show file: the printed address is https://, and
// a client that trusts the test's own certificate gets the zones and the
// frame stream.
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <string>

#include "tests/serve/TlsClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

namespace {

using test_support::Child;
using test_support::TempDir;

TEST(ShowStudioCommand, ServesOverTlsWithTheShowFilesCertificate) {
  const TempDir dir;
  const test_support::TestCertificate cert = test_support::MakeCertificate(dir.path(), "studio");
  const std::string show = dir / "show.json";
  test_support::WriteFile(show, R"({"studio": {"tls": {"cert_file": "studio.crt", "key_file": "studio.key"}},
    "zones": [{"name": "door", "layout": "strip:5", "plugin": ")" HOST_TEST_MODE R"("}]})");
  Child child({MODEHOST, "show", show, "--studio", "127.0.0.1:0"}, {}, dir / "out.txt", dir / "err.txt");
  ASSERT_TRUE(test_support::Eventually([&] { return child.OutputSoFar().find('\n') != std::string::npos; }));
  const std::string url = child.OutputSoFar().substr(0, child.OutputSoFar().find('\n'));
  ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url;
  const uint16_t port = static_cast<uint16_t>(std::stoi(url.substr(18)));

  const serve_test::HttpReply zones = serve_test::TlsClient(port, cert.pem).Request(serve_test::http::verb::get, "/api/zones");
  ASSERT_EQ(zones.status, 200) << zones.body;
  EXPECT_EQ(nlohmann::json::parse(zones.body)["zones"][0]["name"], "door");
  const std::optional<std::string> frame = serve_test::TlsClient(port, cert.pem).FirstFrame();
  ASSERT_TRUE(frame.has_value());
  serve_test::StreamFrame parsed;
  ASSERT_TRUE(serve_test::ParseFrame(*frame, parsed));
  EXPECT_EQ(parsed.lights, 5u);

  child.Signal(SIGTERM);
  const test_support::RunResult r = child.Wait();
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
