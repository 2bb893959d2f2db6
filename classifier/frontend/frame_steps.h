// The per-frame integer sums of the frame statistics (mean, variance) and of the
// pre-processing, split into steps (private to libClassifier). Each step has a
// plain loop over x[from ... count - 1], the reference; the vector kernel
// (frame_vec.cpp) runs whole vectors and hands the rest of the frame to the same
// loop. The drivers below put the steps together once for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "classifier/export.h"
#include "frontend/wrap.h"

namespace classifier::frontend {

// Overload guard and low-level boost thresholds of the pre-processing.
inline constexpr int32_t kOverloadLimit = 25000;  // PCM units
inline constexpr int32_t kOverloadShift = 3;      // divide an overloaded frame by 8
inline constexpr int64_t kQuietLevel = 1024;      // mean square, PCM units squared
inline constexpr int32_t kQuietShift = 8;         // times 256, low 16 bits kept

// sum + x[from] + ... + x[count - 1], wrapping in 32 bits.
inline int32_t sumFrom(const int16_t* x, int32_t from, int32_t count, int32_t sum) {
    for (int32_t i = from; i < count; ++i) {
        sum = fixedpoint::addWrap32(sum, x[i]);
    }
    return sum;
}

// acc + the sum of mulWrap32(d, d) >> shift with d = x[i] - m, wrapping in 32
// bits. A square of 2^31 or more wraps negative and stays negative after the shift.
inline int32_t squaredDeviationsFrom(const int16_t* x, int32_t from, int32_t count, int32_t m, int32_t shift,
                                     int32_t acc) {
    for (int32_t i = from; i < count; ++i) {
        const int32_t d = fixedpoint::subWrap32(x[i], m);
        acc = fixedpoint::addWrap32(acc, fixedpoint::mulWrap32(d, d) >> shift);
    }
    return acc;
}

// Whether a sample lies outside -kOverloadLimit ... kOverloadLimit.
inline bool outsideFrom(const int16_t* in, int32_t from, int32_t count) {
    bool outside = false;
    for (int32_t i = from; i < count; ++i) {
        outside |= in[i] < -kOverloadLimit || in[i] > kOverloadLimit;
    }
    return outside;
}

// out = in >> shift (arithmetic); returns sum plus the wrapping sum of out.
inline int32_t shiftAndSumFrom(const int16_t* in, int16_t* out, int32_t from, int32_t count, int32_t shift,
                               int32_t sum) {
    for (int32_t i = from; i < count; ++i) {
        out[i] = static_cast<int16_t>(in[i] >> shift);
        sum = fixedpoint::addWrap32(sum, out[i]);
    }
    return sum;
}

// x -= dc keeping the low 16 bits; returns energy plus the new x squared, in 64 bits.
inline int64_t removeDcFrom(int16_t* x, int32_t from, int32_t count, int32_t dc, int64_t energy) {
    for (int32_t i = from; i < count; ++i) {
        x[i] = static_cast<int16_t>(x[i] - dc);
        energy += int64_t{x[i]} * x[i];
    }
    return energy;
}

// x = x << kQuietShift keeping the low 16 bits, no saturation.
inline void boostFrom(int16_t* x, int32_t from, int32_t count) {
    for (int32_t i = from; i < count; ++i) {
        x[i] = static_cast<int16_t>(fixedpoint::shlWrap32(x[i], kQuietShift));
    }
}

// The steps as plain loops over whole frames: the scalar level.
struct ReferenceFrameSteps {
    static int32_t sum(const int16_t* x, int32_t count) { return sumFrom(x, 0, count, 0); }
    static int32_t squaredDeviations(const int16_t* x, int32_t count, int32_t m, int32_t shift) {
        return squaredDeviationsFrom(x, 0, count, m, shift, 0);
    }
    static bool outside(const int16_t* in, int32_t count) { return outsideFrom(in, 0, count); }
    static int32_t shiftAndSum(const int16_t* in, int16_t* out, int32_t count, int32_t shift) {
        return shiftAndSumFrom(in, out, 0, count, shift, 0);
    }
    static int64_t removeDc(int16_t* x, int32_t count, int32_t dc) { return removeDcFrom(x, 0, count, dc, 0); }
    static void boost(int16_t* x, int32_t count) { boostFrom(x, 0, count); }
};

// mean(): the wrapping sum divided by count, truncated.
template <class Steps>
int32_t meanWith(const int16_t* x, int32_t count) {
    return Steps::sum(x, count) / count;
}

// variance(): the shifted squared deviations from the mean, as unsigned / count.
template <class Steps>
uint32_t varianceWith(const int16_t* x, int32_t count, int32_t shift) {
    const int32_t m = meanWith<Steps>(x, count);
    return static_cast<uint32_t>(Steps::squaredDeviations(x, count, m, shift)) / static_cast<uint32_t>(count);
}

// The pre-processing after the DC is known: DC removal (int16 differences), level
// in 64 bits, low-level boost. Returns that 64-bit sum of squares.
template <class Steps>
int64_t removeDcAndBoost(int16_t* out, int32_t count, int32_t dc) {
    const int64_t energy = Steps::removeDc(out, count, dc);
    if (energy / count < kQuietLevel) {
        Steps::boost(out, count);
    }
    return energy;
}

// A DC within +-kNoWrapDc keeps every difference of a frame within the overload
// limits inside int16: 25000 + 7767 = 32767.
inline constexpr int32_t kNoWrapDc = 32767 - kOverloadLimit;

// Whether the DC removal may wrap an int16 difference of a frame that is not
// guarded: only a DC beyond +-kNoWrapDc can.
inline bool dcMayWrap(int32_t dc) { return dc < -kNoWrapDc || dc > kNoWrapDc; }

// The level cue's energy of a frame: the sum of the squared deviations from the
// truncated mean, in 64 bits and without the variance's per-sample shift. A
// guarded frame is taken as the pre-processing sees it, divided by 8, and its sum
// counts 64 times.
inline uint64_t frameLevelEnergy(const int16_t* in, int32_t count) {
    const bool guarded = outsideFrom(in, 0, count);
    const int32_t shift = guarded ? kOverloadShift : 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        sum += in[i] >> shift;
    }
    const auto dc = static_cast<int32_t>(sum / count);
    uint64_t energy = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t d = int64_t{in[i] >> shift} - dc;
        energy += static_cast<uint64_t>(d * d);
    }
    return guarded ? energy << (2 * kOverloadShift) : energy;
}

// mfccPreProcess(): overload guard, DC (int32 sum, truncating mean), then the rest.
template <class Steps>
void preProcessWith(const int16_t* in, int16_t* out, int32_t count) {
    const int32_t guardShift = Steps::outside(in, count) ? kOverloadShift : 0;
    const int32_t dc = Steps::shiftAndSum(in, out, count, guardShift) / count;
    removeDcAndBoost<Steps>(out, count, dc);
}

// variance(in, count, shift), returned, and mfccPreProcess(in, out, count) at
// once, for the engine's frame. A frame within the overload limits keeps its
// samples, so its DC is the mean the variance has already taken.
// When level is not null it receives the level cue's energy (frameLevelEnergy),
// which the DC removal has summed already.
template <class Steps>
uint32_t varianceAndPreProcessWith(const int16_t* in, int16_t* out, int32_t count, int32_t shift,
                                   uint64_t* level = nullptr) {
    const int32_t m = meanWith<Steps>(in, count);
    const uint32_t energy =
        static_cast<uint32_t>(Steps::squaredDeviations(in, count, m, shift)) / static_cast<uint32_t>(count);
    int32_t dc = m;
    const bool guarded = Steps::outside(in, count);
    if (guarded) {
        dc = Steps::shiftAndSum(in, out, count, kOverloadShift) / count;
    } else {
        std::memmove(out, in, sizeof(int16_t) * static_cast<size_t>(count));
    }
    // The DC removal sums the squares the level needs, unless a large DC may make
    // a difference wrap: then the level is summed on its own from the input,
    // before an in-place frame is changed.
    const bool separate = level != nullptr && !guarded && dcMayWrap(dc);
    if (separate) {
        *level = frameLevelEnergy(in, count);
    }
    const int64_t squares = removeDcAndBoost<Steps>(out, count, dc);
    if (level != nullptr && !separate) {
        *level = static_cast<uint64_t>(squares) << (guarded ? 2 * kOverloadShift : 0);
    }
    return energy;
}

// The engine's call of varianceAndPreProcessWith, at the process's vector level.
// count >= 1; in and out may be the same frame. Exported for the tests.
// level, when not null, receives frameLevelEnergy(in, count).
CLASSIFIER_API uint32_t frameVarianceAndPreProcess(const int16_t* in, int16_t* out, int32_t count, int32_t shift,
                                                   uint64_t* level = nullptr);

}  // namespace classifier::frontend
