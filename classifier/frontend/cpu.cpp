#include "frontend/cpu.h"

#include <cstdlib>
#include <cstring>

namespace classifier {

// Only x86-64 has levels to cap; elsewhere the queries below answer no outright.
#if defined(__x86_64__)
namespace {

enum class Level { kSse2, kAvx2, kAvx512 };

// The highest level the cap allows; an unset or unknown value caps nothing.
Level cap() {
    const char* value = std::getenv("CLASSIFIER_MAX_SIMD");
    if (value != nullptr && std::strcmp(value, "sse2") == 0) {
        return Level::kSse2;
    }
    if (value != nullptr && std::strcmp(value, "avx2") == 0) {
        return Level::kAvx2;
    }
    return Level::kAvx512;
}

}  // namespace
#endif

bool haveAvx2() {
#if defined(__x86_64__)
    static const bool yes = __builtin_cpu_supports("avx2") && cap() >= Level::kAvx2;
    return yes;
#else
    return false;
#endif
}

bool haveAvx512() {
#if defined(__x86_64__)
    static const bool yes =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && cap() >= Level::kAvx512;
    return yes;
#else
    return false;
#endif
}

}  // namespace classifier
