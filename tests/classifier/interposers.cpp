// Wrong versions of four of libClassifier's exported helpers (mean, variance,
// clz, isqrt), defined by the test program itself. A program linked with this
// file and with ENABLE_EXPORTS (-rdynamic) puts them first in the process's
// symbol lookup, as an application with functions of these generic names would:
// if the library's own calls to them went through that lookup, its results
// would change. The test here checks that the process really does see these
// definitions, without which the program's other tests would prove nothing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "classifier/fixed_point.h"

CLASSIFIER_EXTERN_C_BEGIN

int32_t mean(const int16_t*, int32_t) {
    return 4242;
}

uint32_t variance(const int16_t*, int32_t, int32_t) {
    return 777;
}

int32_t clz(int32_t) {
    return 0;
}

int32_t isqrt(int32_t) {
    return 99;
}

CLASSIFIER_EXTERN_C_END

namespace {

TEST(Interposers, TheProcessLooksUpTheProgramsOwnDefinitions) {
    struct Case {
        const char* name;
        void* own;
    };
    const Case cases[] = {
        {"mean", reinterpret_cast<void*>(&mean)},
        {"variance", reinterpret_cast<void*>(&variance)},
        {"clz", reinterpret_cast<void*>(&clz)},
        {"isqrt", reinterpret_cast<void*>(&isqrt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dlsym(RTLD_DEFAULT, c.name), c.own);
    }
    const int16_t x[] = {0, 32, 0, 32};
    EXPECT_EQ(mean(x, 4), 4242);
    EXPECT_EQ(variance(x, 4, 8), 777u);
    EXPECT_EQ(clz(1), 0);
    EXPECT_EQ(isqrt(1 << 20), 99);
}

}  // namespace
