// Signal lookups: from the cache only, exact key, encoded JSON shared until the record changes.
#include <cmath>
#include <thread>

#include "store_fixture.hpp"

namespace storetest {
namespace {

TEST_F(StoreTest, SignalComesFromTheCacheByExactName) {
  Put("a.pdf");
  // Before any listing the cache is empty, so the lookup is not-found even though the file exists.
  EXPECT_TRUE(service::IsNotFound(store_->GetSignal("a.pdf").error())) << "not yet listed";
  EXPECT_TRUE(service::IsNotFound(store_->GetSignalJson("a.pdf").error()));
  ASSERT_EQ(ListedNames().size(), 1u);

  auto signal = store_->GetSignal("a.pdf");
  ASSERT_TRUE(signal.has_value());
  EXPECT_EQ(signal->I, (std::vector{1.0, 2.5}));
  EXPECT_FALSE(signal->II.has_value());
  // Keys are exact, so a name that differs only in case finds nothing.
  EXPECT_TRUE(service::IsNotFound(store_->GetSignal("A.pdf").error()));
  EXPECT_TRUE(service::IsNotFound(store_->GetSignalJson("a.PDF").error()));
  // The one call is the listing's read.
  EXPECT_EQ(fake_.TotalCalls(), 1) << "lookups never read files";
}

TEST_F(StoreTest, SignalJsonIsEncodedOnceUntilTheRecordChanges) {
  Put("a.pdf");
  ASSERT_EQ(ListedNames().size(), 1u);
  auto first = store_->GetSignalJson("a.pdf");
  ASSERT_TRUE(first.has_value());
  // Leads the fake never set encode as null, and the empty V6 encodes as [].
  EXPECT_EQ(**first,
            R"({"I":[1,2.5],"II":null,"III":null,"aVR":null,"aVL":null,"aVF":null,"V1":null,"V2":null,)"
            R"("V3":null,"V4":null,"V5":null,"V6":[]})");
  auto again = store_->GetSignalJson("a.pdf");
  ASSERT_TRUE(again.has_value());
  // The same address shows the encoded text is shared, not rebuilt.
  EXPECT_EQ(first->get(), again->get());

  fake_.firstSample["a.pdf"] = -0.35;
  ASSERT_EQ(ListedNames().size(), 1u);
  // The listing re-reads only when the file time changes, so the new first sample is not seen yet.
  EXPECT_EQ(store_->GetSignalJson("a.pdf")->get(), first->get()) << "same file time: record unchanged";

  // One hour past the birth time makes the last write the later time, which changes the file time
  // and forces a reread.
  SetLastWrite(root_ / "records" / "a.pdf",
               dto::UtcTime{duration_cast<Ticks>(now_.time_since_epoch())} + hours{1});
  ASSERT_EQ(ListedNames().size(), 1u);
  auto reread = store_->GetSignalJson("a.pdf");
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ((*reread)->substr(0, 15), R"({"I":[-0.35,2.5)");
  EXPECT_EQ((*first)->substr(0, 12), R"({"I":[1,2.5])") << "earlier holders keep their text";
}

TEST_F(StoreTest, UnencodableSignalIsAnErrorNotANotFound) {
  // It is set before the listing, so the first read already carries NaN and the record is still
  // cached.
  fake_.firstSample["a.pdf"] = std::nan("");
  Put("a.pdf");
  ASSERT_EQ(ListedNames().size(), 1u);
  auto json = store_->GetSignalJson("a.pdf");
  ASSERT_FALSE(json.has_value());
  EXPECT_FALSE(service::IsNotFound(json.error()));
  EXPECT_EQ(json.error().text(), "json: unsupported value: NaN");
  EXPECT_TRUE(store_->GetSignal("a.pdf").has_value());
}

TEST_F(StoreTest, ConcurrentListingsRemovalsAndLookupsStayConsistent) {
  for (int i = 0; i < 40; ++i) Put("f" + std::to_string(i) + ".pdf");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        // Thread 0 deletes f0, f4, ..., f36 (ten files) while all four threads list and look up.
        if (t == 0 && i % 4 == 0) store_->DeleteRecord(name);
        (void)store_->GetRecordsMetadata();
        (void)store_->GetSignalJson(name);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Every file is in exactly one place and every remaining one is read exactly once.
  int inRecords = 0, archived = 0;
  for (const auto& e : fs::directory_iterator(root_ / "records")) inRecords += e.is_regular_file();
  for (const auto& e : fs::recursive_directory_iterator(root_ / "archive")) archived += e.is_regular_file();
  EXPECT_EQ(inRecords, 30);
  EXPECT_EQ(archived, 10);
  EXPECT_EQ(ListedNames().size(), 30u);
  // f1, f5, ..., f37 are never deleted, and despite four threads listing at once, each was read
  // exactly once.
  for (int i = 1; i < 40; i += 4) EXPECT_EQ(fake_.Calls(ReaderPath("f" + std::to_string(i) + ".pdf")), 1);
}

}  // namespace
}  // namespace storetest
