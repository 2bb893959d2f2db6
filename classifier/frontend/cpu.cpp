#include "frontend/cpu.h"

namespace classifier {

bool haveAvx2() {
#if defined(__x86_64__) && !defined(CLASSIFIER_FRONTEND_NO_AVX2)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

}  // namespace classifier
