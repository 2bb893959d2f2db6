// A process that defines its own mean, variance, clz and isqrt must not change
// what libClassifier computes: the library's calls between its own functions
// bind inside the library. This program exports deliberately wrong versions
// (../interposers.cpp); the library's own ones stay reachable through its handle.
// The engine, the front-end and the block classifier under the same wrong
// versions: classifier_output_digest_interposed_test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "classifier/dct.h"
#include "classifier/fixed_point.h"

namespace {

// The library's own definition of a symbol, looked up through its handle.
template <typename Fn>
Fn libraryOwn(const char* name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&fp_ln), &info) == 0 || info.dli_fname == nullptr) {
        return nullptr;
    }
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    Fn fn = reinterpret_cast<Fn>(dlsym(handle, name));
    dlclose(handle);  // drops only the reference NOLOAD took
    return fn;
}

TEST(InterpositionTest, LibraryKeepsItsOwnHelpers) {
    using VarianceFn = uint32_t (*)(const int16_t*, int32_t, int32_t);
    using MeanFn = int32_t (*)(const int16_t*, int32_t);
    using ClzFn = int32_t (*)(int32_t);
    using IsqrtFn = int32_t (*)(int32_t);
    const auto libVariance = libraryOwn<VarianceFn>("variance");
    const auto libMean = libraryOwn<MeanFn>("mean");
    const auto libClz = libraryOwn<ClzFn>("clz");
    const auto libIsqrt = libraryOwn<IsqrtFn>("isqrt");
    ASSERT_NE(libVariance, nullptr);
    ASSERT_NE(libMean, nullptr);
    ASSERT_NE(libClz, nullptr);
    ASSERT_NE(libIsqrt, nullptr);
    ASSERT_NE(reinterpret_cast<void*>(libVariance), reinterpret_cast<void*>(&variance));
    ASSERT_NE(reinterpret_cast<void*>(libIsqrt), reinterpret_cast<void*>(&isqrt));

    const int16_t x[] = {0, 32, 0, 32};
    EXPECT_EQ(libMean(x, 4), 16);
    EXPECT_EQ(libClz(65536), 15);
    EXPECT_EQ(libIsqrt(1 << 20), 1024);
    EXPECT_EQ(libVariance(x, 4, 8), 1u);  // its mean, not the process's 4242

    // fp_ln and dctCalc call clz inside the library.
    EXPECT_EQ(fp_ln(65536), 1);
    EXPECT_EQ(fp_ln(32768), -45425);
    DctStruct* d = nullptr;
    dctInit(&d, 1, 12, 24, 15);
    const std::vector<int32_t> in(24, -726815);
    std::vector<int16_t> out(12);
    dctCalc(d, in.data(), out.data());
    dctFree(d);
    EXPECT_EQ(out, std::vector<int16_t>(12, -32));
}

}  // namespace
