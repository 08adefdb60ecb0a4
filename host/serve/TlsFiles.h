// The studio's TLS certificate and key: read at start, before the server
// listens, into the context every TLS connection is made with (TLS 1.2 or
// newer, no compression). The certificate file is PEM, the server's own
// certificate first and any intermediate ones after it; the key file is
// its PEM private key, without a passphrase (nobody is there to type one
// when a show starts at boot). What the files hold never reaches a message.
//
// Threads: [thread-safe] (files are read on the caller's thread; the
// context is constant once made).
// Errors: LoadTlsContext throws ServeError with the fault TlsFault names,
// one line:
//   TLS certificate "PATH": cannot be read: No such file or directory
//   TLS certificate "PATH": holds no PEM certificate
//   TLS key "PATH": cannot be read: Permission denied
//   TLS key "PATH": holds no PEM private key
//   TLS key "PATH": is encrypted; the studio needs a key without a passphrase
//   TLS key "PATH" does not belong to the certificate "PATH"
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace host::serve {

struct TlsFiles {
  std::string certFile;
  std::string keyFile;
  bool operator==(const TlsFiles& o) const { return certFile == o.certFile && keyFile == o.keyFile; }
  bool operator!=(const TlsFiles& o) const { return !(*this == o); }
};

struct TlsFault {
  bool inKey = false;  // about the key file (or the pair); else the certificate file
  std::string text;
};

// What keeps the files from being used, if anything.
std::optional<TlsFault> CheckTlsFiles(const TlsFiles& files);

std::shared_ptr<boost::asio::ssl::context> LoadTlsContext(const TlsFiles& files);

}  // namespace host::serve
