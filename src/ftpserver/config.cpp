#include "ftpserver/config.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstdlib>

namespace ftpserver {
namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

Digest digestOf(std::string_view text) {
  Digest d{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.data());
  return d;
}

// Comparing fixed-size digests with CRYPTO_memcmp leaks neither the length of the expected text nor the
// position of the first differing byte through timing, as a plain == would.
bool sameBytes(std::string_view given, std::string_view expected) {
  const Digest a = digestOf(given);
  const Digest b = digestOf(expected);
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string getConfig(const std::string& key, std::string_view defaultValue) {
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || *value == '\0') return std::string(defaultValue);
  return value;
}

std::string_view fallbackCredential() { return ZOLT_FTP_FALLBACK_CREDENTIAL; }

bool credentialsMatch(std::string_view user, std::string_view password) {
  const bool userOk = sameBytes(user, getConfig("ZOLT_DRIVER_FTP_USERNAME", fallbackCredential()));
  const bool passwordOk = sameBytes(password, getConfig("ZOLT_DRIVER_FTP_PASSWORD", fallbackCredential()));
  // Both are always computed so that a wrong user name takes as long as a wrong password.
  return userOk & passwordOk;
}

}  // namespace ftpserver
