// The HTTP API on a loopback port for load tests, with one cached 12-lead record of 5,000 samples per
// lead, read by a synthetic reader (the HTTP path and the store's cached JSON are what is measured).
// Any other .pdf or .xml file put into DIR/records reads as a short record.
//
// Usage: httpserver_bench_server PORT DIR
// Creates DIR/records and DIR/archive, lists the record once, writes the exact bytes of the
// "/signal?filename=ecg.pdf" and "/ping" answer bodies to DIR/www/signal and DIR/www/ping (for a static
// server to serve the same bytes), prints "ready" and serves until killed.

// clang-format off
#include "common/asio.hpp"  // before any Asio header
// clang-format on

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "httpserver/server.hpp"
#include "service/record_service.hpp"

namespace {

// The benchmarked record; other files (the stress run's uploads) get short leads, so that thousands of
// them stay cheap to hold.
constexpr std::string_view kBenchRecord = "ecg.pdf";
constexpr int kSamples = 5000;
constexpr int kShortSamples = 50;

common::Result<dto::Record> SyntheticReader(const std::string& path) {
  const int count =
      std::string_view(path).ends_with("/" + std::string(kBenchRecord)) ? kSamples : kShortSamples;
  dto::Record record;
  dto::Lead* leads[] = {&record.Signal.I,   &record.Signal.II,  &record.Signal.III, &record.Signal.AVR,
                        &record.Signal.AVL, &record.Signal.AVF, &record.Signal.V1,  &record.Signal.V2,
                        &record.Signal.V3,  &record.Signal.V4,  &record.Signal.V5,  &record.Signal.V6};
  for (int lead = 0; lead < 12; ++lead) {
    std::vector<double> samples(count);
    for (int i = 0; i < count; ++i) {
      // Millivolts to two decimals, as the readers produce them.
      samples[i] = std::round(150.0 * std::sin(0.013 * i * (lead + 1)) + 20.0 * std::sin(0.21 * i)) / 100.0;
    }
    *leads[lead] = std::move(samples);
  }
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT DIR\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const std::filesystem::path dir = argv[2];
  std::filesystem::create_directories(dir / "records");
  std::filesystem::create_directories(dir / "archive");
  std::filesystem::create_directories(dir / "www");
  std::ofstream(dir / "records" / kBenchRecord) << "synthetic";

  service::Store store({.pdf = SyntheticReader, .xml = SyntheticReader}, std::chrono::system_clock::now, dir);
  if (auto listing = store.GetRecordsMetadata(); !listing || !*listing) {
    std::fprintf(stderr, "listing failed\n");
    return 1;
  }
  auto json = store.GetSignalJson(kBenchRecord);
  if (!json) {
    std::fprintf(stderr, "%s\n", json.error().text().c_str());
    return 1;
  }
  std::ofstream(dir / "www" / "signal", std::ios::binary) << **json << '\n';
  std::ofstream(dir / "www" / "ping", std::ios::binary) << "pong";

  auto server = httpserver::Server::Listen(
      store, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().text().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  (*server)->Run();
  return 0;
}
