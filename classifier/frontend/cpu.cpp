#include "frontend/cpu.h"

namespace classifier {

bool haveAvx2() {
#if defined(__x86_64__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

}  // namespace classifier
