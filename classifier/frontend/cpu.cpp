#include "frontend/cpu.h"

#include "simd/targets.h"

namespace classifier {

// Only x86-64 has hand-written paths to gate; elsewhere the queries answer no.
#if defined(__x86_64__)
namespace {

// Whether the chosen level includes one of `targets`. Read once: the
// hand-written paths keep the choice the process made at its first call.
bool chosen(int64_t targets) {
    return (classifierSimdSupported() & targets) != 0;
}

}  // namespace
#endif

bool haveAvx2() {
#if defined(__x86_64__)
    static const bool yes = chosen(HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL);
    return yes;
#else
    return false;
#endif
}

bool haveAvx512() {
#if defined(__x86_64__)
    static const bool yes = chosen(HWY_AVX3 | HWY_AVX3_DL);
    return yes;
#else
    return false;
#endif
}

}  // namespace classifier
