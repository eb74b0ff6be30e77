#pragma once
// The record store: the record cache kept in step with the directory `records`, the daily roll-over
// into `archive/<year>/<month>/` and the removal of one record.
//
// Every public operation runs as one step under the store's one mutex (a whole scan pass with its
// reads and moves, a removal, a lookup). They block: callers on I/O threads run them on a worker pool.
// All paths are relative to `root` (the working directory in the service).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "dto/dto.hpp"

namespace service {

// Reads one file, given as "records/" + bare name relative to the root, into a record.
using Reader = std::function<common::Result<dto::Record>(const std::string& filePath)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Readers {
  Reader pdf;  // names ending in ".pdf"
  Reader xml;  // names ending in ".xml"
};

class Store {
 public:
  explicit Store(Readers readers, Clock clock = std::chrono::system_clock::now,
                 std::filesystem::path root = ".");

  // One scan pass over records: archive entries of earlier days, read new or changed .pdf/.xml files,
  // prune vanished names; then the cached records' metadata newest first, or std::nullopt when none.
  // Fails only when `records` cannot be opened or read.
  [[nodiscard]] common::Result<std::optional<std::vector<dto::Metadata>>> GetRecordsMetadata();

  // The cached record's signal (copy); fails when the name is not a key of the cache.
  [[nodiscard]] common::Result<dto::Signal> GetSignal(std::string_view fileName) const;

  // The cached record's signal as JSON text, encoded once per cached record and shared.
  // Fails with "not found" when absent, or with the encoder's error.
  [[nodiscard]] common::Result<std::shared_ptr<const std::string>> GetSignalJson(std::string_view fileName);

  // Moves records/<fileName> into the archive (when it is a bare name that exists) and drops the name
  // from the cache whatever the move did.
  void DeleteRecord(std::string_view fileName);

 private:
  // ... (the implementation adds the cache and helpers)
};

// The process-wide store used by the HTTP API, wired with the real readers in main.
void InitDefaultStore(Readers readers);
[[nodiscard]] Store& DefaultStore();

}  // namespace service
