#include "UuidGenerator.h"

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ContextFramework {

namespace {

// The seeding and the 16 draws of one call must not interleave with another
// call's: they share the C library's single lrand48 state.
std::mutex g_generatorLock;
int32_t g_callCounter = 0;  // guarded by g_generatorLock

// 32-bit signed sum that wraps instead of overflowing.
int32_t addWrap32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t mulWrap32(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace

std::vector<unsigned char> UuidGenerator::GenerateUuid() {
  constexpr int kLength = 16;
  constexpr long kFirstPrintable = 33;  // '!'; residues 0..32 are moved up by 33
  constexpr long kResidues = 126;       // codes 0..125, so '~' (126) never occurs

  std::lock_guard<std::mutex> guard(g_generatorLock);
  timeval now{};
  gettimeofday(&now, nullptr);
  // The counter keeps two calls within the same microsecond apart.
  const int32_t seed = addWrap32(addWrap32(mulWrap32(static_cast<int32_t>(now.tv_sec), 1000000),
                                           static_cast<int32_t>(now.tv_usec)),
                                 g_callCounter);
  g_callCounter = addWrap32(g_callCounter, 1);
  srand48(seed);

  std::vector<unsigned char> result;
  result.reserve(kLength);
  for (int i = 0; i < kLength; ++i) {
    long r = lrand48() % kResidues;
    if (r < kFirstPrintable) r += kFirstPrintable;
    char text[8];
    std::snprintf(text, sizeof text, "%c", static_cast<int>(r));
    result.push_back(static_cast<unsigned char>(text[0]));
  }
  return result;
}

}  // namespace ContextFramework
