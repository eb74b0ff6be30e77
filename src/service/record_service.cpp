// The record store: scan pass, reading one file, the signal lookups and the process-wide instance.
#include "service/record_service.hpp"

#include <algorithm>

#include "dto/json.hpp"
#include "service/filestat.hpp"
#include "service/localtime.hpp"

namespace service {
namespace {

bool IsXml(std::string_view name) { return name.ends_with(".xml"); }
bool IsPdf(std::string_view name) { return name.ends_with(".pdf"); }

std::string UnderRoot(const std::filesystem::path& root, std::string_view dir) {
  if (root.empty() || root == ".") return std::string(dir);
  return (root / dir).string();
}

}  // namespace

Store::Store(Readers readers, Clock clock, std::filesystem::path root, std::optional<logging::Logger> log)
    : readers_(std::move(readers)),
      clock_(std::move(clock)),
      root_(std::move(root)),
      recordsDir_(UnderRoot(root_, "records")),
      recordsPrefix_(recordsDir_ + "/"),
      archiveDir_(UnderRoot(root_, "archive")),
      log_(log ? std::move(*log) : logging::ComponentLogger("record_service")) {}

std::string Store::recordsPath(std::string_view fileName) const {
  std::string path;
  path.reserve(recordsPrefix_.size() + fileName.size());
  path += recordsPrefix_;
  path += fileName;
  return path;
}

common::Result<std::optional<std::vector<dto::Metadata>>> Store::GetRecordsMetadata() {
  std::lock_guard lock(mu_);

  auto listing = ListDirectory(recordsDir_);
  if (!listing) {
    const bool opening = listing.error().step == ListError::Step::Open;
    log_.Error((opening ? "Can not open records directory: " : "Can not read files: ") +
               listing.error().error.text());
    return common::Fail(std::move(listing.error().error));
  }
  const std::vector<std::string>& names = *listing;

  const dto::UtcTime dayStart = startOfDay(clock_());

  // Every cache entry whose name this listing holds is marked with the pass number, so that pruning
  // goes by the listing read above and not by the directory as it is now: a file archived by this
  // pass is still listed once and dropped by the next pass.
  ++pass_;
  std::string path;
  for (const std::string& name : names) {
    path.assign(recordsPrefix_).append(name);
    Entry* entry = nullptr;  // the name's cache entry once this entry is dealt with
    auto times = GetFileTimes(path);
    if (!times) {
      log_.Warn("Can not read file attributes: " + times.error().text());
      entry = findEntry(name);
    } else if (LaterOf(*times) < dayStart) {
      // The archive logs its own failures; the entry is tried again by the next pass.
      (void)moveToArchive(name);
      entry = findEntry(name);
    } else if (IsXml(name) || IsPdf(name)) {
      entry = processFile(name, path);
    } else {
      entry = findEntry(name);
    }
    if (entry != nullptr) entry->listedInPass = pass_;
  }

  std::vector<const Entry*> kept;
  kept.reserve(cache_.size());
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.listedInPass == pass_) {
      kept.push_back(&it->second);
      ++it;
    } else {
      it = cache_.erase(it);
    }
  }
  // Newest first; sorting pointers keeps the swaps cheap, the metadata is copied once afterwards.
  std::sort(kept.begin(), kept.end(), [](const Entry* a, const Entry* b) {
    return a->record.Metadata.ModificationTime.utc > b->record.Metadata.ModificationTime.utc;
  });
  std::vector<dto::Metadata> result;
  result.reserve(kept.size());
  for (const Entry* entry : kept) result.push_back(entry->record.Metadata);
  if (result.empty()) return std::optional<std::vector<dto::Metadata>>{};
  return std::optional<std::vector<dto::Metadata>>{std::move(result)};
}

Store::Entry* Store::findEntry(std::string_view fileName) {
  const auto it = cache_.find(fileName);
  return it == cache_.end() ? nullptr : &it->second;
}

Store::Entry* Store::processFile(const std::string& fileName, const std::string& path) {
  auto times = GetFileTimes(path);
  if (!times) {
    log_.With("file", fileName).Error("Can not read file attributes: " + times.error().text());
    return findEntry(fileName);
  }
  const dto::UtcTime fileTime = LaterOf(*times);

  const auto cached = cache_.find(fileName);
  if (cached != cache_.end() && cached->second.record.Metadata.ModificationTime.utc == fileTime) {
    return &cached->second;
  }

  const Reader& reader = IsXml(fileName) ? readers_.xml : readers_.pdf;
  common::Result<dto::Record> record =
      reader ? reader(path) : common::Fail("no reader for " + fileName.substr(fileName.size() - 4));
  if (!record) {
    log_.With("file", fileName).Warn("File processing failed: " + record.error().text());
    // Keeping the record of an earlier version would list contents the file no longer has.
    if (cached != cache_.end()) cache_.erase(cached);
    return nullptr;
  }
  record->Metadata.FileName = fileName;
  record->Metadata.ModificationTime = LocalInstant(fileTime);
  const auto stored = cache_.insert_or_assign(
      fileName, Entry{.record = std::move(*record), .signalJson = nullptr, .listedInPass = 0});
  return &stored.first->second;
}

common::Result<dto::Signal> Store::GetSignal(std::string_view fileName) const {
  std::lock_guard lock(mu_);
  const auto it = cache_.find(fileName);
  if (it == cache_.end()) return common::Fail(std::string(kRecordNotFound));
  return it->second.record.Signal;
}

common::Result<std::shared_ptr<const std::string>> Store::GetSignalJson(std::string_view fileName) {
  std::lock_guard lock(mu_);
  const auto it = cache_.find(fileName);
  if (it == cache_.end()) return common::Fail(std::string(kRecordNotFound));
  Entry& entry = it->second;
  if (!entry.signalJson) {
    // Not cached on failure: a record that cannot be encoded is rare and the error is cheap to redo.
    auto encoded = dto::EncodeSignal(entry.record.Signal);
    if (!encoded) return common::Fail(std::move(encoded.error()));
    entry.signalJson = std::make_shared<const std::string>(std::move(*encoded));
  }
  return entry.signalJson;
}

namespace {
std::unique_ptr<Store> g_store;
}

void InitDefaultStore(Readers readers) { g_store = std::make_unique<Store>(std::move(readers)); }
Store& DefaultStore() { return *g_store; }

}  // namespace service
