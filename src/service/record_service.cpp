// TEMPORARY skeleton: replaced by the real store.
#include "service/record_service.hpp"

namespace service {
Store::Store(Readers, Clock, std::filesystem::path) {}
common::Result<std::optional<std::vector<dto::Metadata>>> Store::GetRecordsMetadata() { return std::nullopt; }
common::Result<dto::Signal> Store::GetSignal(std::string_view) const { return common::Fail("not found"); }
common::Result<std::shared_ptr<const std::string>> Store::GetSignalJson(std::string_view) {
  return common::Fail("not found");
}
void Store::DeleteRecord(std::string_view) {}

namespace {
std::unique_ptr<Store> g_store;
}
void InitDefaultStore(Readers readers) { g_store = std::make_unique<Store>(std::move(readers)); }
Store& DefaultStore() { return *g_store; }
}  // namespace service
