/*
 * Tests for building a TLS server context from a certificate file and a key file. A temporary
 * directory shared by the whole suite holds a self-signed EC pair and a second, unrelated EC key,
 * all made by the openssl command-line tool. The tests check the SSL_CTX settings that come back.
 * They check that every failure wraps a cause error whose text is appended to a fixed prefix. They
 * also check that Driver::GetTLSConfig reads cert.pem and key.pem from the current working
 * directory again on every call.
 */
#include "ftpserver/tls_config.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <string>

#include "ftpserver/driver.hpp"
#include "ftpserver/temp_dir.hpp"

namespace {

using ftpserver_test::TempDir;
namespace fs = std::filesystem;

// One self-signed pair and a second, unrelated key, made once with the openssl tool.
class TlsConfigTest : public ::testing::Test {
 protected:
  // Runs once before any test in the suite. Both openssl steps run inside the temporary directory
  // and are chained with &&, so a nonzero status from std::system means that either one failed.
  static void SetUpTestSuite() {
    // Kept on the heap so it outlives the individual tests; TearDownTestSuite deletes it and
    // resets the pointer.
    dir_ = new TempDir();
    const std::string d = dir_->path().string();
    const std::string cmd = "cd '" + d +
                            "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                            "-keyout key.pem -out cert.pem -days 2 -subj /CN=zolt-test >/dev/null 2>&1 && "
                            "openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 "
                            "-out other-key.pem >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make the test certificate";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Valid only after SetUpTestSuite has run, because dir_ is null before that.
  static std::string path(const char* name) { return (dir_->path() / name).string(); }

  static TempDir* dir_;
};
TempDir* TlsConfigTest::dir_ = nullptr;

// A good pair must give a context that requires at least TLS 1.2 and asks for no client
// certificate. It must hold a certificate, and its key must match that certificate.
TEST_F(TlsConfigTest, ValidPairGivesTls12MinimumAndNoClientCertificate) {
  auto ctx = ftpserver::loadTLSContext(path("cert.pem"), path("key.pem"));
  ASSERT_TRUE(ctx.has_value()) << ctx.error().text();
  SSL_CTX* native = (*ctx)->native_handle();
  EXPECT_EQ(SSL_CTX_get_min_proto_version(native), TLS1_2_VERSION);
  EXPECT_EQ(SSL_CTX_get_verify_mode(native), SSL_VERIFY_NONE);
  EXPECT_NE(SSL_CTX_get0_certificate(native), nullptr);
  // SSL_CTX_check_private_key returns 1 only when the loaded key belongs to the loaded
  // certificate.
  EXPECT_EQ(SSL_CTX_check_private_key(native), 1);
  // A fresh context per call: the component keeps one per control connection.
  auto again = ftpserver::loadTLSContext(path("cert.pem"), path("key.pem"));
  ASSERT_TRUE(again.has_value());
  // Comparing raw pointers shows that two calls with the same files never hand back a shared
  // context.
  EXPECT_NE(again->get(), ctx->get());
}

// Every failure must be a wrapper whose text is a fixed prefix followed by the cause's text. The
// prefix tells which stage failed: loading the cert, loading the key, or parsing the pair.
TEST_F(TlsConfigTest, ErrorsWrapTheirCause) {
  TempDir scratch;
  const std::string garbage = (scratch.path() / "garbage.pem").string();
  // The PEM frame is valid but its body is not base64, so the file opens fine and the failure is
  // reported as a parse error, not a load error.
  ftpserver_test::writeFile(garbage,
                            "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
  const std::string missing = (scratch.path() / "missing.pem").string();
  struct Case {
    const char* name;
    std::string cert, key;
    std::string prefix;
    std::string cause;  // the wrapped error's text, when it is fixed
  };
  // The cert is loaded before the key, so when both files are missing only the cert is named. An
  // empty cause means the wrapped text is only required to be non-empty.
  const Case cases[] = {
      {"cert missing", missing, path("key.pem"),
       "could not load cert file: ", "open " + missing + ": No such file or directory"},
      {"cert and key missing: the cert is named", missing, missing,
       "could not load cert file: ", "open " + missing + ": No such file or directory"},
      {"key missing", path("cert.pem"), missing,
       "could not load key file: ", "open " + missing + ": No such file or directory"},
      {"cert is a directory", scratch.path().string(), path("key.pem"), "could not load cert file: ", ""},
      {"cert is not PEM", garbage, path("key.pem"), "could not parse key pairs: ", ""},
      {"key is a certificate", path("cert.pem"), path("cert.pem"), "could not parse key pairs: ", ""},
      {"key of another pair", path("cert.pem"), path("other-key.pem"),
       "could not parse key pairs: ", "private key does not match public key"},
      {"cert and key swapped", path("key.pem"), path("cert.pem"), "could not parse key pairs: ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = ftpserver::loadTLSContext(c.cert, c.key);
    ASSERT_FALSE(ctx.has_value());
    const common::Error& e = ctx.error();
    ASSERT_TRUE(e.text().starts_with(c.prefix)) << e.text();
    ASSERT_NE(e.cause(), nullptr);
    // The wrapper adds nothing between the prefix and the cause, so prefix + cause text rebuilds
    // the whole message.
    EXPECT_EQ(c.prefix + e.cause()->text(), e.text());
    EXPECT_FALSE(e.cause()->text().empty());
    if (!c.cause.empty()) {
      EXPECT_EQ(e.cause()->text(), c.cause);
    }
  }
}

// ScopedChdir switches the process to an empty directory for this test's scope. The error texts
// show that the driver opens the relative names cert.pem and key.pem.
TEST_F(TlsConfigTest, DriverReadsTheWorkingDirectoryOnEveryCall) {
  TempDir work;
  ftpserver_test::ScopedChdir cd(work.path());
  ftpserver::Driver driver;
  auto none = driver.GetTLSConfig();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "could not load cert file: open cert.pem: No such file or directory");

  // With only the certificate present, the key file becomes the first thing that fails.
  fs::copy_file(path("cert.pem"), work.path() / "cert.pem");
  auto noKey = driver.GetTLSConfig();
  ASSERT_FALSE(noKey.has_value());
  EXPECT_EQ(noKey.error().text(), "could not load key file: open key.pem: No such file or directory");

  // Material put in place while running is used by the next call.
  fs::copy_file(path("key.pem"), work.path() / "key.pem");
  auto ok = driver.GetTLSConfig();
  ASSERT_TRUE(ok.has_value()) << ok.error().text();

  // And material that turns bad is noticed as well.
  fs::copy_file(path("other-key.pem"), work.path() / "key.pem", fs::copy_options::overwrite_existing);
  auto bad = driver.GetTLSConfig();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "could not parse key pairs: private key does not match public key");
}

}  // namespace
