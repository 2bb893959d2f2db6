// The handle table that names observers to Java: no pointer ever crosses as an int.
#include "subscription/ObserverHandles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace {

using ContextFramework::CFSubscriptionState;
using ContextFramework::DataSetIdent;
using ContextFramework::IItemObserver;
using ContextFramework::Item;
using ContextFramework::ObserverHandles;

// The table only stores and returns pointers in these tests, so the callbacks need no behaviour.
struct NullObserver : IItemObserver {
  void ItemReceived(const Item&) override {}
  void SubscriptionStatus(const DataSetIdent&, const CFSubscriptionState&) override {}
};

TEST(ObserverHandlesTest, HandlesNameTheirObserverUntilRemoved) {
  ObserverHandles table;
  NullObserver a, b;
  // Handles start above 0.
  const int32_t first = table.Add(&a);
  // Add does not deduplicate: each call yields a fresh handle, even for the same observer.
  const int32_t second = table.Add(&a);  // the same observer twice: two handles
  const int32_t third = table.Add(&b);
  EXPECT_GT(first, 0);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_EQ(&a, table.Find(first));
  EXPECT_EQ(&a, table.Find(second));
  EXPECT_EQ(&b, table.Find(third));
  // Size counts handles, not distinct observers: three handles here for two observers.
  EXPECT_EQ(3u, table.Size());

  EXPECT_TRUE(table.Remove(second));
  // A handle can be removed only once; the second attempt reports false.
  EXPECT_FALSE(table.Remove(second));
  EXPECT_EQ(nullptr, table.Find(second));
  EXPECT_EQ(&a, table.Find(first));
  const int32_t fourth = table.Add(&b);
  // Counting carries on past removed handles, so a freed value is not reused here.
  EXPECT_NE(second, fourth) << "a removed handle is not handed out again";

  // Zero, a negative value, the smallest int32 and a value far beyond any issued handle all find
  // nothing and remove nothing.
  for (int32_t unknown : {0, -1, std::numeric_limits<int32_t>::min(), fourth + 1000}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(nullptr, table.Find(unknown));
    EXPECT_FALSE(table.Remove(unknown));
  }
}

TEST(ObserverHandlesTest, CountingStartsOverAtOneAfterTheLargestHandle) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // The constructor argument sets the next handle to issue. Starting at max − 1 exercises the
  // wrap-around without 2^31 calls to Add.
  ObserverHandles table(kMax - 1);
  NullObserver observer;
  EXPECT_EQ(kMax - 1, table.Add(&observer));
  EXPECT_EQ(kMax, table.Add(&observer));
  // After max the counter wraps to 1, skipping 0 and every negative value.
  EXPECT_EQ(1, table.Add(&observer));
  EXPECT_EQ(2, table.Add(&observer));

  ObserverHandles fromZero(0);  // 0 is never a handle
  EXPECT_EQ(1, fromZero.Add(&observer));
}

// Four threads each add 5,000 handles for their own observer and remove every second one, so
// handles are issued, looked up and freed concurrently.
TEST(ObserverHandlesTest, ConcurrentUseKeepsLiveHandlesApart) {
  ObserverHandles table;
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  NullObserver observers[kThreads];
  std::vector<std::vector<int32_t>> seen(kThreads);
  bool allFound = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread uses its own observer, so a Find that returns another thread's observer exposes
    // a handle issued twice.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const int32_t handle = table.Add(&observers[t]);
        if (table.Find(handle) != &observers[t]) allFound = false;
        seen[t].push_back(handle);
        // Even rounds remove their handle, leaving 5,000 / 2 = 2,500 live per thread.
        if (i % 2 == 0) table.Remove(handle);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(allFound);
  std::set<int32_t> unique;
  for (const auto& handles : seen) unique.insert(handles.begin(), handles.end());
  // 4 × 5,000 = 20,000 distinct values: no handle was issued twice, not even after its removal.
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kRounds), unique.size());
  // 20,000 / 2 = 10,000 handles remain live.
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kRounds / 2), table.Size());
}

}  // namespace
