// Wrapping integer helpers of the fixed-point front-end (private to libClassifier).
//
// Where the front-end's arithmetic is defined to wrap (32-bit sums and products
// keep their low 32 bits), the operation goes through one of these helpers on
// unsigned types, so the intent is visible and signed overflow never happens.
// Narrowing to int16 and right shifts of negative values are already defined in
// C++20 (modular conversion, arithmetic shift) and need no helper.
#pragma once

#include <array>
#include <cstddef>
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

// Smallest clz(|x|) over count values, 32 when none has a bit set. |x| is 0 or
// INT32_MIN (wrapped) only for 0 and INT32_MIN, and both count 32, so the
// smallest clz is the clz of the OR of the positive magnitudes.
inline int32_t minClzAbs(const int32_t* x, int32_t count) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = absWrap32(x[i]);
        bits |= a > 0 ? static_cast<uint32_t>(a) : 0u;
    }
    return bits == 0 ? 32 : __builtin_clz(bits);
}

inline constexpr int32_t kOneQ16 = 65536;
inline constexpr int32_t kLn2Q16 = 45426;  // ln 2 in Q16

// floor(65536 / (2j + 1)) for j = 10 ... 1, then 65536 for j = 0: the odd series
// 2 atanh(z) = 2 (z + z^3/3 + z^5/5 + ...), Q16, evaluated by Horner in z^2.
inline constexpr int32_t kAtanhSeriesQ16[] = {3120, 3449, 3855, 4369, 5041, 5957,
                                              7281, 9362, 13107, 21845, 65536};

// (a * b) >> 16 with a 64-bit product, cut to the low 32 bits: Q16 * Q16 -> Q16.
inline int32_t mulQ16(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}

// ((m - 65536) * 65536) / (m + 65536), truncated, for every normalised mantissa
// m = 32768 ... 65535: z = (M - 1) / (M + 1) in Q16, -21845 ... 0. Built at compile
// time with the same 32-bit division the per-value path uses, so reading it gives
// exactly that quotient; per frame this replaces a division per filter by a load.
inline constexpr std::array<int16_t, 32768> kLnQuotientQ16 = [] {
    std::array<int16_t, 32768> table{};
    for (int32_t m = 32768; m < 65536; ++m) {
        table[static_cast<size_t>(m - 32768)] = static_cast<int16_t>(((m - 65536) * 65536) / (m + 65536));
    }
    return table;
}();

// z of fpLnSteps for a mantissa m: the table for the normalised range, the 64-bit
// division otherwise.
inline int32_t lnQuotient(int32_t m) {
    if (m >= 32768 && m < 65536) {
        return kLnQuotientQ16[static_cast<size_t>(m - 32768)];
    }
    return static_cast<int32_t>((static_cast<int64_t>(m) - 65536) * 65536 / (m + 65536));
}

// 65536 ln(M) in Q16 of a normalised mantissa m = 32768 ... 65535, M = m / 65536
// in [0.5, 1): ln(M) = 2 atanh(z) with z = (M - 1) / (M + 1).
inline int32_t lnMantissaQ16(int32_t m) {
    // z in Q16, -21845 <= z <= 0. For a positive x the numerator (m - 65536) *
    // 65536 fits in 32 bits, and a 32-bit division gives exactly the truncated
    // 64-bit quotient (tabulated); other x take the 64-bit path.
    const int32_t z = lnQuotient(m);
    const int32_t z2 = mulWrap32(z, z) >> 16;  // (Q16 * Q16) >> 16 = Q16
    int32_t p = (mulWrap32(z2, kAtanhSeriesQ16[0]) >> 16) + kAtanhSeriesQ16[1];
    for (int32_t j = 2; j < 11; ++j) {
        p = mulQ16(z2, p) + kAtanhSeriesQ16[j];
    }
    return mulQ16(p, 2 * z);  // ln(M) in Q16
}

// 65536 ln(x / 65536) for a positive Q16 x: ln(x) = (16 - c) ln 2 + ln(M) with
// c = clz(x) and M = m / 65536 in [0.5, 1).
inline int32_t fpLnSteps(int32_t x) {
    const int32_t c = clzAbs(x);
    // Normalise to m in [32768, 65535].
    const int32_t m = c > 15 ? shlWrap32(x, c - 16) : x >> (16 - c);
    return addWrap32(mulWrap32(16 - c, kLn2Q16), lnMantissaQ16(m));
}

// fpLnSteps over count values in place, the same result value by value, for
// values of at least 1 (then z lies in [-21845, 0], z2 in [0, 7281] and p in
// (0, 2^17), so every series product is a non-negative value below 2^31). The
// values are independent, so each step runs over the whole block before the next
// (steps outer, values inner) and the multiply chains overlap.
inline void fpLnBlock(int32_t* x, int32_t count) {
    constexpr int32_t kBlock = 32;
    int32_t c[kBlock];
    int32_t z[kBlock];
    int32_t z2[kBlock];
    int32_t p[kBlock];
    for (int32_t base = 0; base < count; base += kBlock) {
        const int32_t len = count - base < kBlock ? count - base : kBlock;
        int32_t* v = x + base;
        for (int32_t i = 0; i < len; ++i) {
            c[i] = clzAbs(v[i]);
            const int32_t m = c[i] > 15 ? shlWrap32(v[i], c[i] - 16) : v[i] >> (16 - c[i]);
            z[i] = lnQuotient(m);
            z2[i] = mulWrap32(z[i], z[i]) >> 16;
            p[i] = (mulWrap32(z2[i], kAtanhSeriesQ16[0]) >> 16) + kAtanhSeriesQ16[1];
        }
        for (int32_t j = 2; j < 11; ++j) {
            for (int32_t i = 0; i < len; ++i) {
                p[i] = mulQ16(z2[i], p[i]) + kAtanhSeriesQ16[j];
            }
        }
        for (int32_t i = 0; i < len; ++i) {
            v[i] = addWrap32(mulWrap32(16 - c[i], kLn2Q16), mulQ16(p[i], 2 * z[i]));
        }
    }
}

}  // namespace classifier::fixedpoint
