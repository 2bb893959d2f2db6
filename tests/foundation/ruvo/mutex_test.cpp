// The mutex and its scope locker: every LockType holds the mutex exclusively,
// and leaving the scope releases it.
#include <ruvo/Mutex.h>
#include <ruvo/ScopeLocker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace RuvoThread;

namespace {

// Read and write locks are mixed, and the test expects even LockRead to give a single holder.
TEST(CMutexTest, EveryLockTypeHoldsExclusively) {
  CMutex mutex(MutexDefault);
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  long unguarded = 0;  // a plain counter: lost updates show a second holder
  std::atomic<int> holders{0};
  std::atomic<int> mostHolders{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The parity of i + t alternates the type, so threads ask for different lock types at the
        // same moment.
        const auto type = ((i + t) % 2) ? ISynchronization::LockWrite : ISynchronization::LockRead;
        CSyncScopeLocker lock(mutex, type);
        const int now = ++holders;
        int seen = mostHolders.load();
        // Raises mostHolders to now unless a larger value is already there; on failure
        // compare_exchange_weak reloads seen, and the loop ends once seen >= now.
        while (now > seen && !mostHolders.compare_exchange_weak(seen, now)) {
        }
        ++unguarded;
        --holders;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 5000 rounds is 20000 increments; fewer means two holders raced.
  EXPECT_EQ(unguarded, long{kThreads} * kRounds);
  EXPECT_EQ(mostHolders.load(), 1);
}

TEST(CSyncScopeLockerTest, LeavingTheScopeUnlocks) {
  CMutex mutex(MutexDefault);
  for (auto type : {ISynchronization::LockRead, ISynchronization::LockWrite}) {
    SCOPED_TRACE(type);
    std::promise<void> locked;
    std::promise<void> release;
    // The holder takes the lock, reports it, then keeps the scope open until release is set.
    std::thread holder([&] {
      CSyncScopeLocker lock(mutex, type);
      locked.set_value();
      release.get_future().wait();
    });
    locked.get_future().wait();
    // The second locker asks for the same type; while the first scope is open it must still be
    // blocked after 100 ms.
    auto other = std::async(std::launch::async, [&] { CSyncScopeLocker lock(mutex, type); });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "a second holder got in while the first scope was open";
    release.set_value();
    // After release, the first scope's locker is destroyed, so the second one must get the lock
    // within 30 s.
    EXPECT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "closing the first scope did not release the mutex";
    holder.join();
  }
}

}  // namespace
