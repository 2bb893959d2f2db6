// The MFCC's per-frame arithmetic as one vector kernel: spectrum normalisation,
// mel filterbank, the logarithm of the filter energies and the DCT, in a single
// dispatched call per frame; melfbCalc and dctCalc run its parts on their own.
// Every lane computes what the plain loops of mfcc_steps.h compute; sums wrap
// modulo 2^32, so the order in which lanes add up does not matter.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "frontend/mfcc_vec.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "classifier/dct.h"
#include "classifier/melfb.h"
#include "classifier/mfcc.h"
#include "frontend/dct_scale.h"
#include "frontend/mfcc_steps.h"
#include "frontend/wrap.h"
#include "simd/targets.h"

namespace classifier::frontend {
// lnMantissaQ16 of every normalised mantissa 32768 + i, i = 0 ... 32767, built
// on first use from the reference steps; static storage, thread-safe.
const int32_t* lnMantissaTable();
}  // namespace classifier::frontend

HWY_BEFORE_NAMESPACE();
namespace classifier::frontend::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if !CLASSIFIER_SIMD_REFERENCE_TARGET
// The per-filter and per-group lambdas are forced inline: a group's vectors feed
// one reduction, and through calls they would pass through memory.
#ifndef CLASSIFIER_INLINE_LAMBDA
#define CLASSIFIER_INLINE_LAMBDA __attribute__((always_inline))
#endif
using D32 = hn::ScalableTag<int32_t>;
using V32 = hn::Vec<D32>;
constexpr size_t kLanes = hn::MaxLanes(D32());
// The filterbank's rows are at most about a dozen bins wide at the usual sizes,
// so its vectors stop at 8 lanes: on wider targets most lanes would hold zeros.
using DF = hn::CappedTag<int32_t, 8>;
using VF = hn::Vec<DF>;
constexpr size_t kFilterLanes = hn::MaxLanes(DF());
static_assert(kWeightRowPad % kLanes == 0 && kDctRowPad % kLanes == 0 && kMelEnergyPad % kLanes == 0 &&
                  kWeightRowPad % kFilterLanes == 0,
              "the padded tables hold whole vectors");

// minClzAbs: the largest positive |x| has the smallest clz. Abs wraps INT32_MIN
// to itself, a negative lane that never wins over the zero start. With
// sawInt32Min, also whether such a value was there: the one value that the
// shift the result gives leaves wider than 16 bits.
HWY_INLINE int32_t minClzAbsVec(const int32_t* x, int32_t count, bool* sawInt32Min = nullptr) {
    const D32 d;
    auto top = hn::Zero(d);
    auto low = hn::Zero(d);
    int32_t i = 0;
    for (; i + static_cast<int32_t>(kLanes) <= count; i += static_cast<int32_t>(kLanes)) {
        const auto a = hn::Abs(hn::LoadU(d, x + i));
        top = hn::Max(top, a);
        if (sawInt32Min != nullptr) {
            low = hn::Min(low, a);
        }
    }
    auto bits = static_cast<uint32_t>(hn::GetLane(hn::MaxOfLanes(d, top)));
    bool wrapped = sawInt32Min != nullptr && hn::GetLane(hn::MinOfLanes(d, low)) < 0;
    for (; i < count; ++i) {
        const int32_t a = fixedpoint::absWrap32(x[i]);
        bits |= a > 0 ? static_cast<uint32_t>(a) : 0u;
        wrapped = wrapped || a < 0;
    }
    if (sawInt32Min != nullptr) {
        *sawInt32Min = wrapped;
    }
    return bits == 0 ? 32 : __builtin_clz(bits);
}

// x[i] >>= s over count values.
HWY_INLINE void shiftDownInPlace(int32_t* x, int32_t count, int32_t s) {
    const D32 d;
    int32_t i = 0;
    for (; i + static_cast<int32_t>(kLanes) <= count; i += static_cast<int32_t>(kLanes)) {
        hn::StoreU(hn::ShiftRightSame(hn::LoadU(d, x + i), s), d, x + i);
    }
    for (; i < count; ++i) {
        x[i] >>= s;
    }
}

// Lanes 0 ... L/2 - 1 hold the sums of neighbouring lanes of a, the rest those of b.
HWY_INLINE VF pairSums(VF a, VF b) {
    const DF d;
    return hn::Add(hn::ConcatEven(d, b, a), hn::ConcatOdd(d, b, a));
}

// Lane f of the result is the wrapping sum of the lanes of leaf(kFirst + f), for
// kCount leaves (a power of two, up to the lane count): pair sums of pair sums,
// a tree whose vectors stay in registers.
template <size_t kFirst, size_t kCount, class Leaf>
HWY_INLINE VF laneTotals(const Leaf& leaf) {
    if constexpr (kCount == 1) {
        return leaf(kFirst);
    } else {
        return pairSums(laneTotals<kFirst, kCount / 2>(leaf), laneTotals<kFirst + kCount / 2, kCount / 2>(leaf));
    }
}

// (w[i] * x[i]) >> shift for i < kVectors * L, summed in lanes; Mul keeps each
// product's low 32 bits as mulWrap32 does. The weights past a row's width are 0
// (kWeightRowPad) and add nothing, whatever x holds there.
template <int kVectors>
HWY_INLINE VF rowTerms(const int32_t* w, const int32_t* x, int32_t shift) {
    const DF d;
    auto acc = hn::ShiftRightSame(hn::Mul(hn::LoadU(d, w), hn::LoadU(d, x)), shift);
    for (int q = 1; q < kVectors; ++q) {
        const size_t at = static_cast<size_t>(q) * kFilterLanes;
        acc = hn::Add(acc, hn::ShiftRightSame(hn::Mul(hn::LoadU(d, w + at), hn::LoadU(d, x + at)), shift));
    }
    return acc;
}

// The same over a row of any width, x readable below `readable` (past it the
// last vector takes zeros, which meet zero weights).
HWY_INLINE VF rowTermsAnyWidth(const int32_t* w, const int32_t* x, int32_t width, int32_t readable, int32_t shift) {
    const auto n = static_cast<int32_t>(kFilterLanes);
    auto acc = hn::Zero(DF());
    int32_t i = 0;
    for (; i + n <= width; i += n) {
        acc = hn::Add(acc, rowTerms<1>(w + i, x + i, shift));
    }
    if (i < width) {
        if (i + n <= readable) {
            acc = hn::Add(acc, rowTerms<1>(w + i, x + i, shift));
        } else {
            HWY_ALIGN int32_t tail[kFilterLanes] = {};
            std::memcpy(tail, x + i, sizeof(int32_t) * static_cast<size_t>(readable - i));
            acc = hn::Add(acc, rowTerms<1>(w + i, tail, shift));
        }
    }
    return acc;
}

// Where the filters read: the end of the furthest row, and the widest row.
struct FilterReach {
    int32_t readable = 0;
    int32_t widest = 0;
};

HWY_INLINE FilterReach filterReach(const MelfbState_16s* s) {
    const D32 d;
    const auto zero = hn::Zero(d);
    auto end = zero;
    auto widest = zero;
    int32_t j = 0;
    for (; j + static_cast<int32_t>(kLanes) <= s->numFilters; j += static_cast<int32_t>(kLanes)) {
        const auto w = hn::LoadU(d, s->widths + j);
        const auto e = hn::LoadU(d, s->edges + j);
        const auto used = hn::Gt(w, zero);
        end = hn::Max(end, hn::IfThenElseZero(used, hn::Add(e, w)));
        widest = hn::Max(widest, w);
    }
    FilterReach r;
    r.readable = hn::GetLane(hn::MaxOfLanes(d, end));
    r.widest = hn::GetLane(hn::MaxOfLanes(d, widest));
    for (; j < s->numFilters; ++j) {
        if (s->widths[j] > 0) {
            r.readable = s->edges[j] + s->widths[j] > r.readable ? s->edges[j] + s->widths[j] : r.readable;
            r.widest = s->widths[j] > r.widest ? s->widths[j] : r.widest;
        }
    }
    return r;
}

// The filterbank group by group, each group's energies (0 past the last filter)
// handed to sink(j0, sums), x readable below `readable`. Rows up to
// kWeightRowPad wide all take kVectors whole vectors; a row whose vectors would
// pass the end of the spectrum takes them that much earlier, against as many of
// the zeros before its weights.
template <int kVectors, class Sink>
HWY_INLINE void filterbankFixed(const int32_t* x, const MelfbState_16s* s, int32_t readable, const Sink& sink) {
    constexpr int32_t kSpan = kVectors * static_cast<int32_t>(kFilterLanes);
    for (int32_t j0 = 0; j0 < s->numFilters; j0 += static_cast<int32_t>(kFilterLanes)) {
        const auto leaf = [&](size_t f) CLASSIFIER_INLINE_LAMBDA {
            const int32_t j = j0 + static_cast<int32_t>(f);
            if (j >= s->numFilters || s->widths[j] <= 0) {
                return hn::Zero(DF());
            }
            const int32_t e = s->edges[j];
            const int32_t over = e + kSpan > readable ? e + kSpan - readable : 0;  // < kSpan <= kWeightRowPad
            if (HWY_UNLIKELY(e - over < 0)) {  // a spectrum shorter than the span
                return rowTermsAnyWidth(s->weights[j], x + e, s->widths[j], readable - e, s->weightShift);
            }
            return rowTerms<kVectors>(s->weights[j] - over, x + e - over, s->weightShift);
        };
        sink(j0, laneTotals<0, kFilterLanes>(leaf));
    }
}

template <class Sink>
HWY_INLINE void filterbankAnyLayout(const int32_t* x, const MelfbState_16s* s, int32_t readable, const Sink& sink) {
    for (int32_t j0 = 0; j0 < s->numFilters; j0 += static_cast<int32_t>(kFilterLanes)) {
        const auto leaf = [&](size_t f) CLASSIFIER_INLINE_LAMBDA {
            const int32_t j = j0 + static_cast<int32_t>(f);
            if (j >= s->numFilters) {
                return hn::Zero(DF());
            }
            return rowTermsAnyWidth(s->weights[j], x + s->edges[j], s->widths[j], readable - s->edges[j],
                                    s->weightShift);
        };
        sink(j0, laneTotals<0, kFilterLanes>(leaf));
    }
}

// The filterbank over the spectrum x, with as few whole vectors per row as the
// widest row needs.
template <class Sink>
HWY_INLINE void filterbank(const int32_t* x, const MelfbState_16s* s, const Sink& sink) {
    const FilterReach reach = filterReach(s);
    const auto vectors = static_cast<size_t>(reach.widest + static_cast<int32_t>(kFilterLanes) - 1) / kFilterLanes;
    if (vectors <= 1) {
        filterbankFixed<1>(x, s, reach.readable, sink);
        return;
    }
    if constexpr (2 * kFilterLanes <= kWeightRowPad) {
        if (vectors == 2) {
            filterbankFixed<2>(x, s, reach.readable, sink);
            return;
        }
    }
    if constexpr (4 * kFilterLanes <= kWeightRowPad) {
        if (vectors == 3) {
            filterbankFixed<3>(x, s, reach.readable, sink);
            return;
        }
        if (vectors == 4) {
            filterbankFixed<4>(x, s, reach.readable, sink);
            return;
        }
    }
    filterbankAnyLayout(x, s, reach.readable, sink);
}
// fpLnSteps of lanes x >= 1: floor(log2 x) and the 15 bits below the leading one
// come from a single-precision conversion, exact because x is first brought
// below 2^24 (by 8 bits, when it is not already), and ln of the mantissa from
// the table: (e - 15) ln 2 + ln(M), as (16 - clz) ln 2 + ln(M).
template <class D>
HWY_INLINE hn::Vec<D> lnLanes(D d, hn::Vec<D> x, const int32_t* table) {
    const hn::RebindToFloat<D> df;
    const auto big = hn::Gt(x, hn::Set(d, (int32_t{1} << 24) - 1));
    const auto exact = hn::IfThenElse(big, hn::ShiftRight<8>(x), x);
    const auto bits = hn::BitCast(d, hn::ConvertTo(df, exact));
    const auto e = hn::Add(hn::Sub(hn::ShiftRight<23>(bits), hn::Set(d, 127)), hn::IfThenElseZero(big, hn::Set(d, 8)));
    const auto mantissa = hn::And(hn::ShiftRight<8>(bits), hn::Set(d, 0x7fff));  // m - 32768
    const auto lnM = hn::GatherIndex(d, table, mantissa);
    return hn::Add(hn::Mul(hn::Sub(e, hn::Set(d, 15)), hn::Set(d, fixedpoint::kLn2Q16)), lnM);
}

void melfbKernel(const int32_t* spectrum, int32_t* energies, const MelfbState_16s* s) {
    const auto sink = [&](int32_t j0, VF sums) CLASSIFIER_INLINE_LAMBDA {
        if (j0 + static_cast<int32_t>(kFilterLanes) <= s->numFilters) {
            hn::StoreU(sums, DF(), energies + j0);
            return;
        }
        HWY_ALIGN int32_t lanes[kFilterLanes];
        hn::Store(sums, DF(), lanes);
        for (int32_t j = j0; j < s->numFilters; ++j) {
            energies[j] = lanes[j - j0];
        }
    };
    filterbank(spectrum, s, sink);
}

// out[i] = x[i] >> s over count values.
HWY_INLINE void shiftDown(const int32_t* x, int32_t* out, int32_t count, int32_t s) {
    const D32 d;
    int32_t i = 0;
    for (; i + static_cast<int32_t>(kLanes) <= count; i += static_cast<int32_t>(kLanes)) {
        hn::StoreU(hn::ShiftRightSame(hn::LoadU(d, x + i), s), d, out + i);
    }
    for (; i < count; ++i) {
        out[i] = x[i] >> s;
    }
}

// finishCoefficient in lanes: the arithmetic shift, the left shift keeping 32
// bits, the clamp to -32767 ... 32767 (after which narrowing changes nothing);
// count <= L coefficients stored.
HWY_INLINE void finishRows(V32 acc, int32_t s, int16_t* out, int64_t count) {
    const D32 d;
    const hn::Rebind<int16_t, D32> d16;
    auto v = hn::ShiftLeftSame(hn::ShiftRight<fixedpoint::kDctOutputShift>(acc), s);
    v = hn::Min(hn::Max(v, hn::Set(d, fixedpoint::kDctOutMin)), hn::Set(d, fixedpoint::kDctOutMax));
    HWY_ALIGN int16_t coefficients[kLanes];
    hn::Store(hn::DemoteTo(d16, v), d16, coefficients);
    for (int64_t k = 0; k < count; ++k) {
        out[k] = coefficients[k];
    }
}

// The coefficients of rows k0 ... k0 + kVectors * L - 1 from their sums in
// kVectors vectors of lanes, those rows that exist.
template <int kVectors>
HWY_INLINE void finishRowVectors(const V32 (&acc)[kVectors], const DctStruct* dct, int64_t k0, int32_t s,
                                 int16_t* out) {
    const int64_t rows = dctRows(dct);
    for (int r = 0; r < kVectors; ++r) {
        const int64_t first = k0 + r * static_cast<int64_t>(kLanes);
        if (first < rows) {
            const int64_t left = rows - first;
            finishRows(acc[r], s, out + first, left < static_cast<int64_t>(kLanes) ? left : static_cast<int64_t>(kLanes));
        }
    }
}

// Rows k0 ... k0 + kVectors * L - 1 in kVectors vectors of lanes: each input
// (already shifted to 16 bits) times its column of the table (zero past the
// last row), each product shifted on its own. The inputs are read once for all
// of the vectors.
template <int kVectors>
HWY_INLINE void dctRowVectors(const DctStruct* dct, const int32_t* work, int64_t k0, int32_t s, int16_t* out) {
    const D32 d;
    const hn::Rebind<int16_t, D32> d16;
    const int64_t stride = dctColumnStride(dct);
    const int16_t* c = dctColumns(dct) + k0;
    V32 acc[kVectors];
#pragma GCC unroll 4
    for (int r = 0; r < kVectors; ++r) {
        acc[r] = hn::Zero(d);
    }
    for (int32_t i = 0; i < dct->numInputs; ++i, c += stride) {
        const auto w = hn::Set(d, work[i]);
#pragma GCC unroll 4
        for (int r = 0; r < kVectors; ++r) {
            const auto product = hn::Mul(hn::PromoteTo(d, hn::LoadU(d16, c + r * static_cast<int>(kLanes))), w);
            acc[r] = hn::Add(acc[r], hn::ShiftRightSame(product, dct->shift));
        }
    }
    finishRowVectors(acc, dct, k0, s, out);
}

#if HWY_TARGET == HWY_NEON
// dctRowVectors for the system's table shift of 15 and inputs that all fit 16
// bits: a widening multiply gives each 32-bit product of a table entry and an
// input directly (exact, as Mul of the widened entry), and one shift-right-
// and-accumulate shifts it and adds it, wrapping as the plain code's sum.
template <int kVectors>
HWY_INLINE void dctRowVectorsShift15(const DctStruct* dct, const int32_t* work, int32_t s, int16_t* out) {
    const int64_t stride = dctColumnStride(dct);
    const int16_t* c = dctColumns(dct);
    V32 acc[kVectors];
#pragma GCC unroll 4
    for (int r = 0; r < kVectors; ++r) {
        acc[r] = hn::Zero(D32());
    }
    for (int32_t i = 0; i < dct->numInputs; ++i, c += stride) {
        const int16x4_t w = vdup_n_s16(static_cast<int16_t>(work[i]));
#pragma GCC unroll 4
        for (int r = 0; r < kVectors; ++r) {
            acc[r] = V32(vsraq_n_s32(acc[r].raw, vmull_s16(vld1_s16(c + 4 * r), w), 15));
        }
    }
    finishRowVectors(acc, dct, 0, s, out);
}
#endif

// The rows live in lanes over the by-input copy of the table (mfcc_steps.h):
// up to kDctRowPad rows in registers at once, more a vector at a time.
void dctKernel(DctStruct* dct, const int32_t* in, int16_t* out) {
    const int32_t n = dct->numInputs;
    // Only the NEON path asks whether every normalised input fits 16 bits.
    bool int32Min = false;
    const int32_t s =
        fixedpoint::dctInputShift(minClzAbsVec(in, n, HWY_TARGET == HWY_NEON ? &int32Min : nullptr));
    shiftDown(in, dct->work, n, s);  // the state's normalised copy
    const int64_t rows = dctRows(dct);
    const auto vectors = (rows + static_cast<int64_t>(kLanes) - 1) / static_cast<int64_t>(kLanes);
#if HWY_TARGET == HWY_NEON
    if (dct->shift == 15 && (vectors == 3 || vectors == 4) && !int32Min) {
        if (vectors == 3) {
            dctRowVectorsShift15<3>(dct, dct->work, s, out);
        } else {
            dctRowVectorsShift15<4>(dct, dct->work, s, out);
        }
        return;
    }
#endif
    if (vectors <= 1) {
        dctRowVectors<1>(dct, dct->work, 0, s, out);
        return;
    }
    if constexpr (2 * kLanes <= kDctRowPad) {
        if (vectors == 2) {
            dctRowVectors<2>(dct, dct->work, 0, s, out);
            return;
        }
    }
    if constexpr (4 * kLanes <= kDctRowPad) {
        if (vectors == 3) {
            dctRowVectors<3>(dct, dct->work, 0, s, out);
            return;
        }
        if (vectors == 4) {
            dctRowVectors<4>(dct, dct->work, 0, s, out);
            return;
        }
    }
    for (int64_t k0 = 0; k0 < rows; k0 += static_cast<int64_t>(kLanes)) {
        dctRowVectors<1>(dct, dct->work, k0, s, out);
    }
}

// The whole frame: normalisation, then per group of filters the energies, their
// floor of 1 and their logarithms straight into melEnergy (padded to whole
// vectors), then the DCT.
void mfccKernel(int32_t* spectrum, int16_t* out, Mfcc_16s* m) {
    const int32_t bins = m->numBins;
    const int32_t mc = minClzAbsVec(spectrum, bins);
    const int32_t shift = mc < kMagnitudeClz ? kMagnitudeClz - mc : 0;
    const MelfbState_16s* s = m->melfb;
    const int32_t* table = lnMantissaTable();
    const auto sink = [&](int32_t j0, VF sums) CLASSIFIER_INLINE_LAMBDA {
        hn::StoreU(lnLanes(DF(), hn::Max(sums, hn::Set(DF(), 1)), table), DF(), m->melEnergy + j0);
    };
    if (shift > 0) {
        shiftDownInPlace(spectrum, bins, shift);
    }
    filterbank(spectrum, s, sink);
    dctKernel(m->dct, m->melEnergy, out);  // Q16 / 64 = Q10
}

void lnKernel(int32_t* x, int32_t count) {
    const D32 d;
    const int32_t* table = lnMantissaTable();
    int32_t i = 0;
    for (; i + static_cast<int32_t>(kLanes) <= count; i += static_cast<int32_t>(kLanes)) {
        hn::StoreU(lnLanes(d, hn::LoadU(d, x + i), table), d, x + i);
    }
    if (i < count) {
        HWY_ALIGN int32_t tail[kLanes];
        for (size_t k = 0; k < kLanes; ++k) {
            tail[k] = i + static_cast<int32_t>(k) < count ? x[i + static_cast<int32_t>(k)] : 1;
        }
        hn::Store(lnLanes(d, hn::Load(d, tail), table), d, tail);
        std::memcpy(x + i, tail, sizeof(int32_t) * static_cast<size_t>(count - i));
    }
}
#else
void melfbKernel(const int32_t* spectrum, int32_t* energies, const MelfbState_16s* s) {
    melfbReference(spectrum, energies, s);
}

void dctKernel(DctStruct* dct, const int32_t* in, int16_t* out) {
    dctReference(dct, in, out);
}

void mfccKernel(int32_t* spectrum, int16_t* out, Mfcc_16s* m) {
    mfccReference(spectrum, out, m);
}

void lnKernel(int32_t* x, int32_t count) {
    fixedpoint::fpLnBlock(x, count);
}
#endif

}  // namespace classifier::frontend::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace classifier::frontend {
HWY_EXPORT(melfbKernel);
HWY_EXPORT(dctKernel);
HWY_EXPORT(mfccKernel);
HWY_EXPORT(lnKernel);

const int32_t* lnMantissaTable() {
    static const std::vector<int32_t> table = [] {
        std::vector<int32_t> t(32768);
        for (int32_t i = 0; i < 32768; ++i) {
            t[static_cast<size_t>(i)] = fixedpoint::lnMantissaQ16(32768 + i);
        }
        return t;
    }();
    return table.data();
}

void classifierLnBlock(int32_t* x, int32_t count) {
    CLASSIFIER_DISPATCH(lnKernel)(x, count);
}

}  // namespace classifier::frontend

CLASSIFIER_EXTERN_C_BEGIN

void melfbCalc(const int32_t* spectrum, int32_t* energies, const MelfbState_16s* s) {
    using namespace classifier::frontend;
    CLASSIFIER_DISPATCH(melfbKernel)(spectrum, energies, s);
}

void dctCalc(DctStruct* d, const int32_t* in, int16_t* out) {
    using namespace classifier::frontend;
    CLASSIFIER_DISPATCH(dctKernel)(d, in, out);
}

void mfccCalc(int32_t* spectrum, int16_t* out, Mfcc_16s* m) {
    using namespace classifier::frontend;
    CLASSIFIER_DISPATCH(mfccKernel)(spectrum, out, m);
}

CLASSIFIER_EXTERN_C_END
#endif
