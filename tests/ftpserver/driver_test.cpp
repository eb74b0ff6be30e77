/*
 * Tests ftpserver::Driver and its helpers through environment variables and the working directory.
 * getConfig falls back to a default when a variable is unset or empty. GetSettings takes only the
 * listen address from the environment and fixes every other setting. AuthUser checks credentials
 * that it reads again at each call, and gives each login its own file system view rooted at
 * "records" under the working directory. ScopedEnv sets or unsets one variable for a scope.
 * ScopedChdir moves into a TempDir, so files and logs the driver opens by relative path land in
 * that directory.
 */
#include "ftpserver/driver.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>

#include "ftpserver/config.hpp"
#include "ftpserver/temp_dir.hpp"
#include "logging/logging.hpp"

namespace {

using ftpserver_test::ScopedChdir;
using ftpserver_test::TempDir;

// Sets (or with nullopt unsets) one variable for the scope and restores its earlier state.
class ScopedEnv {
 public:
  // The old value is copied into a string before any change, because setenv or unsetenv may
  // invalidate the pointer that getenv returned.
  ScopedEnv(std::string key, std::optional<std::string> value) : key_(std::move(key)) {
    if (const char* old = ::getenv(key_.c_str())) old_ = old;
    if (value) {
      ::setenv(key_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(key_.c_str());
    }
  }
  // If the variable existed before, it gets its old value back; otherwise it is unset again.
  // Copying is deleted, so the restore happens exactly once.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(key_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(key_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string key_;
  std::optional<std::string> old_;
};

// An empty value counts as unset, but a single space is kept as a real value.
TEST(GetConfig, ValueOrDefaultWhenUnsetOrEmpty) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string want;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "dflt"},
      {"empty", "", "dflt"},
      {"set", "127.0.0.1:2121", "127.0.0.1:2121"},
      {"a space is a value", " ", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("ZOLT_TEST_GETCONFIG", c.value);
    EXPECT_EQ(ftpserver::getConfig("ZOLT_TEST_GETCONFIG", "dflt"), c.want);
  }
}

TEST(GetSettings, ListenAddressAndFixedSettings) {
  ftpserver::Driver driver;
  {
    ScopedEnv env("ZOLT_DRIVER_LISTEN_ADDR", "");
    auto s = driver.GetSettings();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->listen_addr, "0.0.0.0:921");
  }
  {
    ScopedEnv env("ZOLT_DRIVER_LISTEN_ADDR", std::nullopt);
    EXPECT_EQ(driver.GetSettings()->listen_addr, "0.0.0.0:921");
  }
  ScopedEnv env("ZOLT_DRIVER_LISTEN_ADDR", "127.0.0.1:2121");
  auto s = driver.GetSettings();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->listen_addr, "127.0.0.1:2121");
  EXPECT_EQ(s->tls_required, ftp::TlsRequirement::ClearOrEncrypted);
  EXPECT_EQ(s->idle_timeout, std::chrono::seconds(900));
  EXPECT_EQ(s->connection_timeout, std::chrono::seconds(30));
  EXPECT_FALSE(s->passive_port_range.has_value());
  EXPECT_TRUE(s->public_host.empty());
  EXPECT_FALSE(s->disable_active_mode);
  EXPECT_TRUE(s->active_from_port_20);
  EXPECT_TRUE(s->check_data_origin);
  EXPECT_EQ(s->default_transfer_type, ftp::TransferType::Ascii);
}

TEST(ClientConnected, Greeting) {
  ftpserver::Driver driver;
  ftp::ClientContext ctx;
  EXPECT_EQ(driver.ClientConnected(ctx).value(), "Client connected");
}

// Unset or empty variables make both the user and the password the fallback credential. A
// configured user with no password still takes the fallback password. The comparison is exact and
// byte for byte: no case folding, trimming or prefix match. Every failure gives the same text, so
// the error does not tell which part was wrong.
TEST(AuthUser, ExactUserThenPassword) {
  const std::string fallback = ZOLT_FTP_FALLBACK_CREDENTIAL;
  struct Case {
    const char* name;
    std::optional<std::string> envUser, envPass;
    std::string user, pass;
    bool ok;
  };
  const Case cases[] = {
      {"fallback credential", std::nullopt, std::nullopt, fallback, fallback, true},
      {"empty variables mean the fallback", "", "", fallback, fallback, true},
      {"fallback user, wrong password", std::nullopt, std::nullopt, fallback, fallback + "0", false},
      {"password is a prefix", std::nullopt, std::nullopt, fallback, fallback.substr(0, 1), false},
      {"empty password", std::nullopt, std::nullopt, fallback, "", false},
      {"configured user with fallback password", "ecg", std::nullopt, "ecg", fallback, true},
      {"configured user, fallback user refused", "ecg", std::nullopt, fallback, fallback, false},
      {"user differing in case", "Recorder", "s3cret", "recorder", "s3cret", false},
      {"configured pair", "Recorder", "s3cret", "Recorder", "s3cret", true},
      {"password differing in case", "Recorder", "s3cret", "Recorder", "S3cret", false},
      {"user with trailing space", "Recorder", "s3cret", "Recorder ", "s3cret", false},
      {"bytes beyond ASCII compared as bytes", "M\xc3\xbcller", "p\xc3\xa4ss", "M\xc3\xbcller", "p\xc3\xa4ss",
       true},
  };
  TempDir dir;
  // The login's view is rooted at "records" under the working directory, so that directory is
  // created before chdir-ing into the temporary directory.
  std::filesystem::create_directory(dir.path() / "records");
  ScopedChdir cd(dir.path());
  ftpserver::Driver driver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are restored at the end of each iteration, so no case depends on the one
    // before it.
    ScopedEnv user("ZOLT_DRIVER_FTP_USERNAME", c.envUser);
    ScopedEnv pass("ZOLT_DRIVER_FTP_PASSWORD", c.envPass);
    ftp::ClientContext ctx;
    auto fs = driver.AuthUser(ctx, c.user, c.pass);
    ASSERT_EQ(fs.has_value(), c.ok);
    if (c.ok) {
      // The login's file system is rooted at records: "/" is that directory.
      ftpserver_test::writeFile(dir.path() / "records" / "seen.txt", "x");
      auto info = (*fs)->Stat("/seen.txt");
      ASSERT_TRUE(info.has_value()) << info.error().text();
      EXPECT_EQ(info->size, 1);
    } else {
      EXPECT_EQ(fs.error().text(), "invalid user or pass");
    }
  }
}

TEST(AuthUser, VariablesAreReadAtEveryCall) {
  TempDir dir;
  ScopedChdir cd(dir.path());
  ftpserver::Driver driver;
  ftp::ClientContext ctx;
  ScopedEnv user("ZOLT_DRIVER_FTP_USERNAME", "first");
  ScopedEnv pass("ZOLT_DRIVER_FTP_PASSWORD", "one");
  EXPECT_TRUE(driver.AuthUser(ctx, "first", "one").has_value());
  ::setenv("ZOLT_DRIVER_FTP_USERNAME", "second", 1);
  EXPECT_FALSE(driver.AuthUser(ctx, "first", "one").has_value());
  EXPECT_TRUE(driver.AuthUser(ctx, "second", "one").has_value());
}

// No records directory is created here, yet both logins must still succeed.
TEST(AuthUser, EveryLoginGetsItsOwnView) {
  TempDir dir;
  ScopedChdir cd(dir.path());
  ScopedEnv user("ZOLT_DRIVER_FTP_USERNAME", std::nullopt);
  ScopedEnv pass("ZOLT_DRIVER_FTP_PASSWORD", std::nullopt);
  ftpserver::Driver driver;
  ftp::ClientContext ctx;
  auto a = driver.AuthUser(ctx, ZOLT_FTP_FALLBACK_CREDENTIAL, ZOLT_FTP_FALLBACK_CREDENTIAL);
  auto b = driver.AuthUser(ctx, ZOLT_FTP_FALLBACK_CREDENTIAL, ZOLT_FTP_FALLBACK_CREDENTIAL);
  ASSERT_TRUE(a.has_value() && b.has_value());
  auto* da = dynamic_cast<ftpserver::ClientDriver*>(a->get());
  auto* db = dynamic_cast<ftpserver::ClientDriver*>(b->get());
  ASSERT_NE(da, nullptr);
  ASSERT_NE(db, nullptr);
  // Two logins by the same user must hold different Fs objects.
  EXPECT_NE(da->Fs.get(), db->Fs.get());
}

TEST(ClientDisconnected, OneInfoLineOnTheDriverLogger) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "logs");
  ScopedChdir cd(dir.path());
  // The global level must let info lines through, or the log would be empty.
  logging::SetGlobalLevel(logging::Level::Info);
  ftpserver::Driver driver;
  ftp::ClientContext ctx;
  ctx.id = 7;
  driver.ClientDisconnected(ctx);
  // The log path is relative to the working directory, which is why "logs" is created before the
  // chdir.
  const std::string log = ftpserver_test::readFile(dir.path() / "logs" / "zolt-driver.log");
  // Exactly one newline means ClientDisconnected wrote exactly one line.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("\"level\":\"info\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"component\":\"ftp_driver\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"message\":\"Client disconnected\""), std::string::npos) << log;
}

}  // namespace
