// The block logarithm of the MFCC in AVX2; called only when the processor has it.
#include "frontend/ln_avx2.h"

#if defined(__x86_64__)

namespace classifier::fixedpoint {

__attribute__((target("avx2"))) void fpLnBlockAvx2(int32_t* x, int32_t count) {
    for (int32_t i = 0; i + 8 <= count; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(x + i);
        _mm256_storeu_si256(p, fpLnLanes(_mm256_loadu_si256(p)));
    }
}

}  // namespace classifier::fixedpoint

#endif
