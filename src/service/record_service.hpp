#pragma once
// The record store: the record cache kept in step with the directory `records`, the daily roll-over
// into `archive/<year>/<month>/` and the removal of one record.
//
// Every public operation runs as one step under the store's one mutex (a whole scan pass with its
// reads and moves, a removal, a lookup). They block: callers on I/O threads run them on a worker pool.
// All paths are relative to `root` (the working directory in the service). Readers receive the path
// "records/<name>" when root is "." and "<root>/records/<name>" otherwise.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "dto/dto.hpp"
#include "logging/logging.hpp"

namespace service {

// Reads one file, given as "records/" + bare name relative to the root, into a record.
using Reader = std::function<common::Result<dto::Record>(const std::string& filePath)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Readers {
  Reader pdf;  // names ending in ".pdf"
  Reader xml;  // names ending in ".xml"
};

// The error text GetSignal and GetSignalJson fail with when the name is not a key of the cache.
// Encoder errors always begin with "json: ", so IsNotFound tells the two apart.
inline constexpr std::string_view kRecordNotFound = "record not found";
[[nodiscard]] inline bool IsNotFound(const common::Error& error) { return error.text() == kRecordNotFound; }

class Store {
 public:
  // `log` defaults to the "record_service" component logger; tests pass one on a buffer sink.
  explicit Store(Readers readers, Clock clock = std::chrono::system_clock::now,
                 std::filesystem::path root = ".", std::optional<logging::Logger> log = std::nullopt);

  // One scan pass over records: archive entries of earlier days, read new or changed .pdf/.xml files,
  // prune vanished names; then the cached records' metadata newest first, or std::nullopt when none.
  // Fails only when `records` cannot be opened or read.
  [[nodiscard]] common::Result<std::optional<std::vector<dto::Metadata>>> GetRecordsMetadata();

  // The cached record's signal (copy); fails with kRecordNotFound when the name is not a key of the cache.
  // Never touches the file system.
  [[nodiscard]] common::Result<dto::Signal> GetSignal(std::string_view fileName) const;

  // The cached record's signal as JSON text, encoded at the first request and shared until the record
  // is replaced or removed. Fails with kRecordNotFound (test with IsNotFound) when absent, or with the
  // encoder's error ("json: unsupported value: NaN", ...) when a sample is not finite.
  [[nodiscard]] common::Result<std::shared_ptr<const std::string>> GetSignalJson(std::string_view fileName);

  // Moves records/<fileName> into the archive (when it is a bare name that exists) and drops the name
  // from the cache whatever the move did.
  void DeleteRecord(std::string_view fileName);

 private:
  struct Entry {
    dto::Record record;
    std::shared_ptr<const std::string> signalJson;  // null until first requested
    std::uint64_t listedInPass = 0;                 // the last scan pass whose listing held the name
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Cache = std::unordered_map<std::string, Entry, NameHash, std::equal_to<>>;

  // All below REQUIRE mu_ held.
  // Reads records/<fileName> unless its cached record has the same file time. `path` is
  // recordsPath(fileName), already built by the scan pass. Gives the name's cache entry afterwards.
  Entry* processFile(const std::string& fileName, const std::string& path);
  Entry* findEntry(std::string_view fileName);
  common::Status moveToArchive(std::string_view fileName);
  [[nodiscard]] std::string recordsPath(std::string_view fileName) const;

  const Readers readers_;
  const Clock clock_;
  const std::filesystem::path root_;
  const std::string recordsDir_;     // root/records, as handed to the directory listing
  const std::string recordsPrefix_;  // recordsDir_ + "/", the prefix of every file path in records
  const std::string archiveDir_;     // root/archive
  const logging::Logger log_;

  // Guards cache_ (the record cache, its encoded signals included) and pass_, and serialises whole
  // operations, so that a scan pass, a removal and a lookup never overlap, also in what they do on disk.
  mutable std::mutex mu_;
  Cache cache_;
  std::uint64_t pass_ = 0;  // number of scan passes run, to mark the names a pass listed
};

// The process-wide store used by the HTTP API, wired with the real readers in main.
void InitDefaultStore(Readers readers);
[[nodiscard]] Store& DefaultStore();

}  // namespace service
