// The identifier generator: 16 characters from '!' to '}', valid under concurrent
// calls, different for two calls in the same microsecond, and exactly the seeded
// lrand48 sequence it is meant to be (checked against a frozen clock).
#include "UuidGenerator.h"

#include <sys/time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using ContextFramework::UuidGenerator;
using Uuid = std::vector<unsigned char>;

namespace {

// While frozen, every gettimeofday in this process returns this time.
std::atomic<bool> g_clockFrozen{false};
timeval g_frozenTime{};

}  // namespace

// Replaces the C library's clock for this test program, so two calls can be made
// "in the same microsecond" and the seed is known.
extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict) noexcept {
  if (g_clockFrozen) {
    *tv = g_frozenTime;
    return 0;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tv->tv_sec = now.tv_sec;
  tv->tv_usec = now.tv_nsec / 1000;
  return 0;
}

namespace {

class FrozenClock {
 public:
  explicit FrozenClock(timeval at) {
    g_frozenTime = at;
    g_clockFrozen = true;
  }
  ~FrozenClock() { g_clockFrozen = false; }
};

::testing::AssertionResult isValidUuid(const Uuid& uuid) {
  if (uuid.size() != 16) return ::testing::AssertionFailure() << "length " << uuid.size();
  for (unsigned char c : uuid) {
    if (c < 33 || c > 125) return ::testing::AssertionFailure() << "code " << int{c};
  }
  return ::testing::AssertionSuccess();
}

// What the generator must produce for a seed: 16 draws of lrand48 mod 126, the
// residues 0 to 32 moved up by 33.
Uuid expectedFor(int32_t seed) {
  srand48(seed);
  Uuid out;
  for (int i = 0; i < 16; ++i) {
    long r = lrand48() % 126;
    if (r <= 32) r += 33;
    out.push_back(static_cast<unsigned char>(r));
  }
  return out;
}

// An identifier of 16 bytes (checked by the caller) as a fixed-size key. The
// multisets below order these rather than vectors: GCC 12 at -O3 cannot bound
// the length of the vector comparison it inlines there and warns of a memcmp
// beyond any object (-Wstringop-overread); an array's length is in its type.
using UuidKey = std::array<unsigned char, 16>;
UuidKey keyOf(const Uuid& uuid) {
  UuidKey key{};
  std::copy_n(uuid.begin(), key.size(), key.begin());
  return key;
}

// seconds * 1000000 + microseconds + counter, wrapping in 32 bits.
int32_t seedFor(const timeval& at, uint32_t counter) {
  return static_cast<int32_t>(static_cast<uint32_t>(at.tv_sec) * 1000000u +
                              static_cast<uint32_t>(at.tv_usec) + counter);
}

// The call counter that, with the clock at `at`, yields uuid; -1 when none does.
int64_t findCounter(const timeval& at, const Uuid& uuid) {
  for (uint32_t counter = 0; counter < 1000000; ++counter) {
    if (expectedFor(seedFor(at, counter)) == uuid) return counter;
  }
  return -1;
}

TEST(UuidGeneratorTest, SixteenCharactersFromBangToBrace) {
  std::set<unsigned char> seen;
  for (int i = 0; i < 2000; ++i) {
    const Uuid uuid = UuidGenerator::GenerateUuid();
    ASSERT_TRUE(isValidUuid(uuid));
    seen.insert(uuid.begin(), uuid.end());
  }
  // 32 000 draws reach every allowed code, and the two ends in particular.
  EXPECT_EQ(seen.size(), 125u - 33u + 1u);
  EXPECT_EQ(*seen.begin(), '!');
  EXPECT_EQ(*seen.rbegin(), '}');
}

TEST(UuidGeneratorTest, CallsInTheSameMicrosecondDiffer) {
  constexpr time_t kFarSeconds = sizeof(time_t) > 4 ? static_cast<time_t>(0x7fffffffffffLL)
                                                    : std::numeric_limits<time_t>::max();
  struct Case {
    const char* name;
    timeval at;
  };
  const Case cases[] = {
      {"epoch", {0, 0}},
      {"seconds times a million wraps 32 bits", {1700000000, 999999}},
      // Where time_t has 32 bits (armhf) its largest value stands in.
      {"seconds beyond 32 bits", {kFarSeconds, 123456}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrozenClock frozen(c.at);
    const Uuid first = UuidGenerator::GenerateUuid();
    const Uuid second = UuidGenerator::GenerateUuid();
    EXPECT_TRUE(isValidUuid(first));
    EXPECT_TRUE(isValidUuid(second));
    EXPECT_NE(first, second);

    // The two are the sequences of two consecutive seeds: time plus the call
    // counter, which is however many calls this process made before.
    const int64_t counter = findCounter(c.at, first);
    ASSERT_GE(counter, 0) << "not the lrand48 sequence of seconds * 1000000 + microseconds + counter";
    EXPECT_EQ(second, expectedFor(seedFor(c.at, static_cast<uint32_t>(counter) + 1)));
  }
}

TEST(UuidGeneratorTest, ConcurrentCallsEachGetTheSequenceOfTheirOwnSeed) {
  constexpr int kThreads = 6;
  constexpr int kCalls = 3000;
  const timeval at{1712345678, 424242};
  FrozenClock frozen(at);
  // Where the counter stands now; the concurrent calls take the next values.
  const int64_t start = findCounter(at, UuidGenerator::GenerateUuid());
  ASSERT_GE(start, 0);

  std::vector<std::vector<Uuid>> results(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kCalls; ++i) results[t].push_back(UuidGenerator::GenerateUuid());
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();

  std::multiset<UuidKey> got;
  for (const auto& perThread : results) {
    for (const Uuid& uuid : perThread) {
      ASSERT_TRUE(isValidUuid(uuid));
      got.insert(keyOf(uuid));
    }
  }
  // Each call must own its seed and all 16 draws after it: calls whose draws
  // interleaved on the shared lrand48 state would give strings of no seed at all,
  // and a counter read twice would give the same string twice.
  std::multiset<UuidKey> want;
  for (int k = 1; k <= kThreads * kCalls; ++k) {
    want.insert(keyOf(expectedFor(seedFor(at, static_cast<uint32_t>(start + k)))));
  }
  EXPECT_TRUE(got == want);
}

}  // namespace
