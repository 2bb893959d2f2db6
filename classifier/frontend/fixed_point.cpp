// Fixed-point arithmetic kernels: square root, leading zeros, natural logarithm,
// dot product, frame mean and variance, and frame pre-processing.
#include "classifier/fixed_point.h"

#include <cstdint>

#include "frontend/wrap.h"

using namespace classifier::fixedpoint;

namespace {

constexpr int32_t kOneQ16 = 65536;
constexpr int32_t kLn2Q16 = 45426;  // ln 2 in Q16

// floor(65536 / (2j + 1)) for j = 10 ... 1, then 65536 for j = 0: the odd series
// 2 atanh(z) = 2 (z + z^3/3 + z^5/5 + ...), Q16, evaluated by Horner in z^2.
constexpr int32_t kAtanhSeriesQ16[] = {3120, 3449, 3855, 4369, 5041, 5957,
                                       7281, 9362, 13107, 21845, 65536};

// (a * b) >> 16 with a 64-bit product, cut to the low 32 bits: Q16 * Q16 -> Q16.
inline int32_t mulQ16(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}

// Overload guard and low-level boost thresholds of the pre-processing.
constexpr int32_t kOverloadLimit = 25000;  // PCM units
constexpr int32_t kOverloadShift = 3;      // divide an overloaded frame by 8
constexpr int64_t kQuietLevel = 1024;      // mean square, PCM units squared
constexpr int32_t kQuietBoost = 256;       // 2^8, low 16 bits kept

}  // namespace

CLASSIFIER_EXTERN_C_BEGIN

int32_t isqrt(int32_t n) {
    return isqrtSteps(n);
}

int32_t clz(int32_t x) {
    return clzAbs(x);
}

int32_t fp_ln(int32_t x) {
    const int32_t c = clz(x);
    // Normalise to m in [32768, 65535]: M = m / 65536 in [0.5, 1).
    const int32_t m = c > 15 ? shlWrap32(x, c - 16) : x >> (16 - c);
    // z = (M - 1) / (M + 1) in Q16, -21845 <= z <= 0. For a positive x the
    // numerator (m - 65536) * 65536 fits in 32 bits, and a 32-bit division gives
    // exactly the truncated 64-bit quotient; other x take the 64-bit path.
    int32_t z;
    const int32_t den = m + kOneQ16;
    if (m >= 32768 && m < kOneQ16) {
        z = ((m - kOneQ16) * kOneQ16) / den;
    } else {
        z = static_cast<int32_t>((static_cast<int64_t>(m) - kOneQ16) * kOneQ16 / den);
    }
    const int32_t z2 = mulWrap32(z, z) >> 16;  // (Q16 * Q16) >> 16 = Q16
    int32_t p = (mulWrap32(z2, kAtanhSeriesQ16[0]) >> 16) + kAtanhSeriesQ16[1];
    for (int32_t j = 2; j < 11; ++j) {
        p = mulQ16(z2, p) + kAtanhSeriesQ16[j];
    }
    const int32_t r = mulQ16(p, 2 * z);  // ln(M) in Q16
    return addWrap32(mulWrap32(16 - c, kLn2Q16), r);
}

int32_t dotProduct(const int32_t* a, const int32_t* b, int32_t count, int32_t shift) {
    int32_t acc = 0;
    for (int32_t i = 0; i < count; ++i) {
        acc = addWrap32(acc, mulWrap32(a[i], b[i]) >> shift);
    }
    return acc;
}

int32_t mean(const int16_t* x, int32_t count) {
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        sum = addWrap32(sum, x[i]);
    }
    return sum / count;
}

uint32_t variance(const int16_t* x, int32_t count, int32_t shift) {
    const int32_t m = mean(x, count);
    int32_t acc = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t d = subWrap32(x[i], m);
        // A square of 2^31 or more wraps negative and stays negative after the shift.
        acc = addWrap32(acc, mulWrap32(d, d) >> shift);
    }
    return static_cast<uint32_t>(acc) / static_cast<uint32_t>(count);
}

void mfccPreProcess(const int16_t* in, int16_t* out, int32_t count) {
    bool overload = false;
    for (int32_t i = 0; i < count; ++i) {
        overload |= in[i] < -kOverloadLimit || in[i] > kOverloadLimit;
    }
    const int32_t guardShift = overload ? kOverloadShift : 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<int16_t>(in[i] >> guardShift);
        sum = addWrap32(sum, out[i]);
    }
    const int32_t dc = sum / count;
    int64_t energy = 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<int16_t>(out[i] - dc);  // low 16 bits
        energy += int64_t{out[i]} * out[i];
    }
    if (energy / count < kQuietLevel) {
        for (int32_t i = 0; i < count; ++i) {
            out[i] = static_cast<int16_t>(out[i] * kQuietBoost);  // low 16 bits, no saturation
        }
    }
}

CLASSIFIER_EXTERN_C_END
