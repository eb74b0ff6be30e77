/*
 * Builds a TLS server context from a PEM certificate file and a PEM key file, both read in full on
 * every call. loadTLSContext reads the two files into strings, creates an Asio server context and
 * hands its native handle to usePair. usePair parses the PEM text through read-only memory BIOs
 * and installs the leaf, its chain and the key. OpenSSL failures become messages through
 * openSSLReason, which also empties the thread's error queue.
 */
#include "ftpserver/tls_config.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

namespace ftpserver {
namespace {

// These deleters let unique_ptr release the stdio and OpenSSL objects on every return path,
// including the early failures in usePair.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

[[nodiscard]] common::Result<std::string> readWhole(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return common::Fail("open " + path + ": " + std::strerror(errno));
  std::string data;
  char buf[8192];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    data.append(buf, n);
    // A short read means end of file or an error, and ferror below tells them apart. A 10000-byte
    // file reads 8192 and then 1808 bytes, and the loop stops.
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) return common::Fail("read " + path + ": " + std::strerror(errno));
  return data;
}

// The reason of the most recent OpenSSL error, clearing the queue so that it cannot leak into a later
// call on this thread.
std::string openSSLReason() {
  // The last queued error is the one nearest the failing call. With an empty queue or no reason
  // text, the result is "unknown".
  const unsigned long code = ERR_peek_last_error();
  std::string reason = code != 0 && ERR_reason_error_string(code) ? ERR_reason_error_string(code) : "unknown";
  ERR_clear_error();
  return reason;
}

BioPtr memoryBio(std::string_view pem) {
  // The BIO reads the caller's bytes in place, so the string behind `pem` must outlive it; in
  // loadTLSContext both strings live until usePair returns.
  return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

// Installs the pair on `ctx`: the first certificate of `certPem` as the leaf, the rest as its chain.
[[nodiscard]] common::Status usePair(SSL_CTX* ctx, std::string_view certPem, std::string_view keyPem) {
  BioPtr certBio = memoryBio(certPem);
  if (!certBio) return common::Fail("out of memory");
  // This reads the first certificate, also in its trusted form, and leaves the BIO after it, so
  // the loop below reads only the rest.
  X509Ptr leaf(PEM_read_bio_X509_AUX(certBio.get(), nullptr, nullptr, nullptr));
  if (!leaf) return common::Fail("no certificate found in certificate input: " + openSSLReason());
  if (SSL_CTX_use_certificate(ctx, leaf.get()) != 1)
    return common::Fail("certificate refused: " + openSSLReason());
  SSL_CTX_clear_chain_certs(ctx);
  for (;;) {
    X509Ptr extra(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (!extra) break;
    // The add1 call keeps its own reference, so freeing `extra` at the end of each pass does not
    // take the certificate out of the chain.
    if (SSL_CTX_add1_chain_cert(ctx, extra.get()) != 1) {
      return common::Fail("chain certificate refused: " + openSSLReason());
    }
  }
  ERR_clear_error();  // the loop ends on "no start line", which is not a failure

  BioPtr keyBio = memoryBio(keyPem);
  if (!keyBio) return common::Fail("out of memory");
  // An empty passphrase callback result makes an encrypted key fail here instead of prompting on a
  // console that the service does not have.
  KeyPtr key(PEM_read_bio_PrivateKey(
      keyBio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
  if (!key) return common::Fail("no private key found in key input: " + openSSLReason());
  // The key is checked against the leaf's public key before it is installed, so a mismatched pair
  // fails with its own message. The queue is cleared because that message does not use the OpenSSL
  // reason.
  if (X509_check_private_key(leaf.get(), key.get()) != 1) {
    ERR_clear_error();
    return common::Fail("private key does not match public key");
  }
  if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1)
    return common::Fail("private key refused: " + openSSLReason());
  return {};
}

}  // namespace

common::Result<std::shared_ptr<boost::asio::ssl::context>> loadTLSContext(const std::string& certPath,
                                                                          const std::string& keyPath) {
  auto certPem = readWhole(certPath);
  if (!certPem)
    return common::Fail(common::Error::Wrap("could not load cert file", std::move(certPem.error())));
  auto keyPem = readWhole(keyPath);
  if (!keyPem) return common::Fail(common::Error::Wrap("could not load key file", std::move(keyPem.error())));

  std::shared_ptr<boost::asio::ssl::context> ctx;
  try {
    // The context constructor reports failure by throwing, and the catch turns that into a Result
    // like every other failure here.
    ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  } catch (const std::exception& e) {
    return common::Fail(common::Error::Wrap("could not parse key pairs", common::Error(e.what())));
  }
  SSL_CTX* native = ctx->native_handle();
  if (auto pair = usePair(native, *certPem, *keyPem); !pair) {
    return common::Fail(common::Error::Wrap("could not parse key pairs", std::move(pair.error())));
  }
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
  return ctx;
}

}  // namespace ftpserver
