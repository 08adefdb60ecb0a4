// A test's own TLS certificate, made when the test runs: a self-signed
// P-256 certificate for 127.0.0.1 and localhost (subjectAltName), valid
// from an hour ago for a day, and its key, written as PEM files into a
// folder. A server is started with the files; a client trusts exactly
// `pem`. Each call makes a new key, so two certificates never match.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/TempDir.h"

namespace test_support {

struct TestCertificate {
  std::string certFile;
  std::string keyFile;
  std::string pem;  // the certificate
};

namespace detail {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

template <typename Write>
std::string Pem(Write write) {
  const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (write(bio.get()) != 1) throw std::runtime_error("cannot write a PEM block");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace detail

// `name`: the files' stem in `folder`; `passphrase`: the key encrypted with
// it (empty: not encrypted).
inline TestCertificate MakeCertificate(const std::string& folder, const std::string& name = "studio",
                                       const std::string& passphrase = "") {
  const std::unique_ptr<EVP_PKEY, detail::PkeyFree> key(EVP_EC_gen("P-256"));
  const std::unique_ptr<X509, detail::X509Free> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot make a test key");
  X509_set_version(cert.get(), 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("modehost test"), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), subject);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  if (names == nullptr) throw std::runtime_error("cannot make the test certificate's names");
  X509_add_ext(cert.get(), names, -1);
  X509_EXTENSION_free(names);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the test certificate");

  TestCertificate made{folder + "/" + name + ".crt", folder + "/" + name + ".key", ""};
  made.pem = detail::Pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  const std::string keyPem = detail::Pem([&](BIO* bio) {
    if (passphrase.empty()) return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return PEM_write_bio_PKCS8PrivateKey(bio, key.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                         const_cast<char*>(passphrase.c_str()));
  });
  WriteFile(made.certFile, made.pem);
  WriteFile(made.keyFile, keyPem);
  return made;
}

}  // namespace test_support
