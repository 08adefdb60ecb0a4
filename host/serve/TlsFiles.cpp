/*
 * Reads a certificate and its key into memory and builds a server TLS context from them, stopping
 * at the first fault. Build does the work for both entry points: CheckTlsFiles keeps only the
 * fault, while LoadTlsContext throws it or returns the context. Each call reads the files afresh,
 * so a passed check does not bind a later load.
 */
#include "host/serve/TlsFiles.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>

#include "host/serve/ServeError.h"
#include "host/util/Text.h"

namespace host::serve {
namespace {

namespace ssl = boost::asio::ssl;

// The file's bytes, or why they cannot be had.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& why) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  // Taken before fclose, which may change errno.
  if (failed) why = std::strerror(errno);
  std::fclose(file);
  return !failed;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// OpenSSL asks for a passphrase through this instead of the terminal: a
// show started at boot has nobody to type one.
int NoPassphrase(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  // An empty passphrase makes decryption fail; `asked` is what later tells an encrypted key from a
  // file without one.
  return 0;
}

// Build fills exactly one of the two: `context` is set only after the last check has passed.
struct Built {
  std::shared_ptr<ssl::context> context;
  std::optional<TlsFault> fault;
};

Built Build(const TlsFiles& files) {
  Built built;
  const auto fail = [&](bool inKey, const std::string& text) {
    // OpenSSL queues errors per thread; left there, they could be taken for the failure of a
    // later, unrelated TLS operation on this thread.
    ERR_clear_error();
    built.fault = TlsFault{inKey, text};
    return built;
  };
  const std::string cert = "TLS certificate " + text::Quote(files.certFile);
  const std::string key = "TLS key " + text::Quote(files.keyFile);
  std::string certBytes, keyBytes, why;
  if (!ReadWhole(files.certFile, certBytes, why)) return fail(false, cert + ": cannot be read: " + why);
  if (!ReadWhole(files.keyFile, keyBytes, why)) return fail(true, key + ": cannot be read: " + why);

  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_compression);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  boost::system::error_code ec;
  context->use_certificate_chain(boost::asio::buffer(certBytes), ec);
  if (ec) return fail(false, cert + ": holds no PEM certificate");

  bool asked = false;
  // The BIO reads `keyBytes` in place without copying, so the string must outlive it.
  const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(keyBytes.data(), static_cast<int>(keyBytes.size())));
  const std::unique_ptr<EVP_PKEY, KeyFree> pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, &asked));
  if (!pkey && asked) return fail(true, key + ": is encrypted; the studio needs a key without a passphrase");
  if (!pkey) return fail(true, key + ": holds no PEM private key");
  // The certificate must already be loaded, since the key is matched against it here. The context
  // takes its own reference to the key, so `pkey` may free its one on return.
  if (SSL_CTX_use_PrivateKey(native, pkey.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
    return fail(true, key + " does not belong to the certificate " + text::Quote(files.certFile));
  }
  built.context = std::move(context);
  return built;
}

}  // namespace

std::optional<TlsFault> CheckTlsFiles(const TlsFiles& files) { return Build(files).fault; }

std::shared_ptr<ssl::context> LoadTlsContext(const TlsFiles& files) {
  Built built = Build(files);
  if (built.fault) throw ServeError(built.fault->text);
  return built.context;
}

}  // namespace host::serve
