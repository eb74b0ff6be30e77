// The component on a loopback port for the end-to-end tests:
//   ftp_test_server <root> [--tls-dir D] [--idle S] [--data-timeout S] [--log FILE]
// Prints "PORT <n>" on stdout once listening, serves until killed or until stdin closes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "ftp/server.hpp"
#include "logging/sink.hpp"
#include "test_fs.hpp"

namespace {

class FileSink final : public logging::Sink {
 public:
  explicit FileSink(const std::string& path) : out_(path, std::ios::app) {}
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    out_ << line;
    out_.flush();
  }

 private:
  std::mutex mu_;
  std::ofstream out_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ftp_test::TestDriverOptions options;
  options.root = argv[1];
  options.settings.listen_addr = "127.0.0.1:0";
  std::string log_path = "/dev/null";
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--tls-dir") options.tls_dir = value;
    if (flag == "--idle") options.settings.idle_timeout = std::chrono::seconds(std::stoi(value));
    if (flag == "--data-timeout")
      options.settings.connection_timeout = std::chrono::seconds(std::stoi(value));
    if (flag == "--log") log_path = value;
    if (flag == "--listen") options.settings.listen_addr = value;
  }
  logging::SetGlobalLevel(logging::Level::Debug);
  logging::FieldLogger log(logging::Logger(std::make_shared<FileSink>(log_path)).With("component", "server"));
  ftp_test::TestDriver driver(options);
  ftp::Server server(driver, log);
  if (!server.Listen()) return 1;
  std::printf("PORT %u\n", static_cast<unsigned>(server.Port()));
  std::fflush(stdout);
  // The test ends the server by closing our stdin (or by killing us).
  std::thread watcher([&server] {
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    server.Stop();
  });
  auto served = server.Serve();
  watcher.join();
  std::printf("DISCONNECTS %d/%d\n", driver.disconnected, driver.connected);
  return served ? 0 : 1;
}
