// Wrapping integer helpers of the fixed-point front-end (private to libClassifier).
//
// Where the front-end's arithmetic is defined to wrap (32-bit sums and products
// keep their low 32 bits), the operation goes through one of these helpers on
// unsigned types, so the intent is visible and signed overflow never happens.
// Narrowing to int16 and right shifts of negative values are already defined in
// C++20 (modular conversion, arithmetic shift) and need no helper.
#pragma once

#include <cstdint>

namespace classifier::fixedpoint {

constexpr int32_t addWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t subWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t mulWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// a << s keeping the low 32 bits, 0 <= s < 32.
constexpr int32_t shlWrap32(int32_t a, int32_t s) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
}

// |a| in 32-bit arithmetic: |INT32_MIN| stays INT32_MIN.
constexpr int32_t absWrap32(int32_t a) {
    return a < 0 ? subWrap32(0, a) : a;
}

// floor(sqrt(n)) by restoring square root, one result bit per step: root holds
// twice the partial result, t = (root + 2^N) * 2^N is the amount the next bit
// would remove. Branch-free so that loops over many bins vectorise.
inline int32_t isqrtSteps(int32_t n) {
    int32_t root = 0;
    for (int32_t bit = 15; bit >= 0; --bit) {
        const int32_t t = (root + (int32_t{1} << bit)) << bit;
        const int32_t take = -static_cast<int32_t>(n >= t);  // all ones when the bit is set
        n -= t & take;
        root |= (int32_t{2} << bit) & take;
    }
    return root >> 1;
}

// Leading zero bits of |x|, 0 ... 32 (32 for 0 and for INT32_MIN, whose absolute
// value wraps to a negative number with no bit that shifts down to exactly 1).
inline int32_t clzAbs(int32_t x) {
    const int32_t a = absWrap32(x);
    if (a <= 0) {
        return 32;
    }
    return __builtin_clz(static_cast<uint32_t>(a));
}

}  // namespace classifier::fixedpoint
