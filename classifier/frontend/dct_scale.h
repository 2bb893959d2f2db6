// Block normalisation and output scaling of the DCT (private to libClassifier),
// shared by the paths of dctCalc so that they agree on them by construction.
#pragma once

#include <cstdint>

#include "frontend/wrap.h"

namespace classifier::fixedpoint {

inline constexpr int32_t kDctFitBits = 17;     // clz of 17 or more: the value fits in 16 bits
inline constexpr int32_t kDctOutputShift = 5;  // the transform comes out divided by 64 = 2 * 2^5
inline constexpr int32_t kDctOutMax = 32767;
inline constexpr int32_t kDctOutMin = -32767;  // symmetric saturation: -32768 never appears

// The right shift that brings inputs whose smallest clz(|x|) is mc into 16 bits.
constexpr int32_t dctInputShift(int32_t mc) {
    return mc < kDctFitBits ? kDctFitBits - mc : 0;
}

// Scales a row sum to the output and saturates it to -32767 ... 32767; s is the
// input shift to undo.
inline int16_t finishCoefficient(int32_t acc, int32_t s) {
    acc >>= kDctOutputShift;
    acc = shlWrap32(acc, s);  // undo the block normalisation
    return static_cast<int16_t>(acc >= 32768 ? kDctOutMax : (acc < kDctOutMin ? kDctOutMin : acc));
}

}  // namespace classifier::fixedpoint
