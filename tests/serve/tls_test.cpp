// The studio over TLS: its real server with a certificate the test made,
// and clients that trust exactly that certificate. The API, the frame
// stream, the cookie and the origin over TLS; a plain HTTP request and a
// silent client on the TLS port; a client that does not trust the
// certificate; and the files refused at start, with their texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "host/serve/ServeError.h"
#include "host/serve/TlsFiles.h"
#include "tests/serve/StudioClient.h"
#include "tests/serve/StudioFixture.h"
#include "tests/serve/TlsClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

namespace serve_test {
namespace {

using nlohmann::json;
using test_support::MakeCertificate;
using test_support::TempDir;
using test_support::TestCertificate;

constexpr const char* kToken = "0123456789abcdef0123";

StudioRun OverTls(const TestCertificate& cert) {
  StudioRun run;
  run.tls = host::serve::LoadTlsContext({cert.certFile, cert.keyFile});
  run.token = kToken;
  run.limits.headDeadline = std::chrono::milliseconds(500);  // for the client that never speaks
  return run;
}

const std::map<std::string, std::string> kBearer = {{"Authorization", std::string("Bearer ") + kToken}};

TEST(Tls, ServesTheApiTheStreamAndTheCookieOverTls) {
  const TempDir dir;
  const TestCertificate cert = MakeCertificate(dir.path());
  LiveStudio studio(OverTls(cert));
  const uint16_t port = studio.port();

  TlsClient client(port, cert.pem);
  ASSERT_EQ(client.error(), "");
  const HttpReply mode = client.Request(http::verb::get, "/api/mode", "", kBearer);
  ASSERT_EQ(mode.status, 200) << mode.body;
  EXPECT_EQ(json::parse(mode.body)["lights"], 32);
  // Kept alive: a second request on the same connection.
  EXPECT_EQ(client.Request(http::verb::get, "/api/layout", "", kBearer).status, 200);
  // A refusal reaches the client while the rest of its body is still coming.
  const HttpReply big = TlsClient(port, cert.pem).Request(http::verb::post, "/api/settings",
                                                          std::string(8 << 20, ' '), kBearer);
  EXPECT_EQ(big.status, 413);

  // The printed address's token becomes a cookie sent over TLS only.
  const HttpReply entry = TlsClient(port, cert.pem).Request(http::verb::get, std::string("/?token=") + kToken);
  EXPECT_EQ(entry.status, 303);
  EXPECT_EQ(entry.headers.at("Set-Cookie"), std::string("modehost_token=") + kToken +
                                                "; Path=/; HttpOnly; SameSite=Strict; Secure");

  // The page's origin is https:// now; its http:// twin is another site.
  const std::map<std::string, std::string> https = {{"Cookie", std::string("modehost_token=") + kToken},
                                                    {"Origin", "https://" + HostOf(port)}};
  std::map<std::string, std::string> http = https;
  http["Origin"] = "http://" + HostOf(port);
  EXPECT_EQ(TlsClient(port, cert.pem).Request(http::verb::post, "/api/settings", R"({"Count": "2"})", https).status, 200);
  EXPECT_EQ(TlsClient(port, cert.pem).Request(http::verb::post, "/api/settings", R"({"Count": "2"})", http).status, 403);

  // The frame stream, upgraded on a TLS connection: a whole frame arrives.
  const std::optional<std::string> bytes = TlsClient(port, cert.pem).FirstFrame(https);
  ASSERT_TRUE(bytes.has_value());
  StreamFrame frame;
  ASSERT_TRUE(ParseFrame(*bytes, frame));
  EXPECT_EQ(frame.lights, 32u);
}

// Neither a plain HTTP request nor a client that never starts the
// handshake holds the TLS port: each is closed without an answer (the
// second at the head's deadline), and TLS clients are served after them.
TEST(Tls, PlainHttpAndSilentClientsAreClosedOnTheTlsPort) {
  const TempDir dir;
  const TestCertificate cert = MakeCertificate(dir.path());
  LiveStudio studio(OverTls(cert));
  const uint16_t port = studio.port();
  const RawReply plain = RawExchange(port, "GET /api/mode HTTP/1.1\r\nHost: " + HostOf(port) + "\r\n\r\n", 5);
  EXPECT_TRUE(plain.closed);
  EXPECT_EQ(plain.received.find("HTTP/"), std::string::npos) << plain.received;
  const RawReply silent = RawExchange(port, std::vector<std::string>{}, 5);
  EXPECT_TRUE(silent.closed);
  EXPECT_EQ(silent.received, "");
  EXPECT_EQ(TlsClient(port, cert.pem).Request(http::verb::get, "/api/mode", "", kBearer).status, 200);
}

TEST(Tls, AClientThatDoesNotTrustTheCertificateOrItsNameFailsToConnect) {
  const TempDir dir;
  const TestCertificate cert = MakeCertificate(dir.path());
  const TestCertificate other = MakeCertificate(dir.path(), "other");
  LiveStudio studio(OverTls(cert));
  struct Case {
    std::string trusted, name;
  };
  for (const Case& c : {Case{other.pem, "127.0.0.1"}, Case{cert.pem, "studio.example"}}) {
    const TlsClient client(studio.port(), c.trusted, c.name);
    EXPECT_EQ(client.error(), "certificate verify failed") << c.name;
  }
  // Its name by the certificate's other name, localhost, holds.
  EXPECT_EQ(TlsClient(studio.port(), cert.pem, "localhost").error(), "");
}

TEST(TlsFiles, RefusesFilesThatCannotServeWithTheirTexts) {
  const TempDir dir;
  const TestCertificate cert = MakeCertificate(dir.path());
  const TestCertificate other = MakeCertificate(dir.path(), "other");
  const TestCertificate locked = MakeCertificate(dir.path(), "locked", "a passphrase");
  const std::string missing = dir / "missing.pem";
  const auto q = [](const std::string& path) { return "\"" + path + "\""; };
  struct Case {
    std::string cert, key;
    bool inKey;
    std::string text;
  };
  const std::vector<Case> cases = {
      {missing, cert.keyFile, false, "TLS certificate " + q(missing) + ": cannot be read: No such file or directory"},
      {cert.certFile, missing, true, "TLS key " + q(missing) + ": cannot be read: No such file or directory"},
      {dir.path(), cert.keyFile, false, "TLS certificate " + q(dir.path()) + ": cannot be read: Is a directory"},
      {cert.keyFile, cert.keyFile, false, "TLS certificate " + q(cert.keyFile) + ": holds no PEM certificate"},
      {cert.certFile, cert.certFile, true, "TLS key " + q(cert.certFile) + ": holds no PEM private key"},
      {locked.certFile, locked.keyFile, true,
       "TLS key " + q(locked.keyFile) + ": is encrypted; the studio needs a key without a passphrase"},
      {cert.certFile, other.keyFile, true,
       "TLS key " + q(other.keyFile) + " does not belong to the certificate " + q(cert.certFile)},
  };
  for (const Case& c : cases) {
    const std::optional<host::serve::TlsFault> fault = host::serve::CheckTlsFiles({c.cert, c.key});
    ASSERT_TRUE(fault.has_value()) << c.text;
    EXPECT_EQ(fault->text, c.text);
    EXPECT_EQ(fault->inKey, c.inKey) << c.text;
    try {
      host::serve::LoadTlsContext({c.cert, c.key});
      ADD_FAILURE() << c.text;
    } catch (const host::serve::ServeError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_FALSE(host::serve::CheckTlsFiles({cert.certFile, cert.keyFile}).has_value());
}

}  // namespace
}  // namespace serve_test
