// The MFCC's per-frame steps as plain loops (private to libClassifier): the
// filterbank, the block logarithm and the DCT. They are the scalar level's code
// and the reference the vector kernel (mfcc_vec.cpp) matches bit for bit; the
// layouts the kernel reads beside the public tables are described here too.
#pragma once

#include <cstdint>

#include "classifier/dct.h"
#include "classifier/export.h"
#include "classifier/melfb.h"
#include "classifier/mfcc.h"

namespace classifier::frontend {

// Every weight row of the filterbank has this many zeros before it and is
// zero-filled after it up to a multiple of this many entries, so that a vector
// kernel may read whole vectors of it shifted either way (the extra weights are
// 0 and add nothing). The row's allocation starts kWeightRowPad entries before it.
inline constexpr int32_t kWeightRowPad = 16;

// After its (last - first + 1) rows of numInputs entries, the DCT's cosTable
// holds the same entries by input: numInputs columns of dctColumnStride(d)
// entries each, entry k - first of column n being row k's entry n, the rows
// beyond the last zero-filled.
inline constexpr int32_t kDctRowPad = 16;

inline int64_t dctRows(const DctStruct* d) {
    return d->last >= d->first ? int64_t{d->last} - d->first + 1 : 0;
}

inline int64_t dctColumnStride(const DctStruct* d) {
    return (dctRows(d) + kDctRowPad - 1) / kDctRowPad * kDctRowPad;
}

inline const int16_t* dctColumns(const DctStruct* d) {
    return d->cosTable + dctRows(d) * (d->numInputs > 0 ? d->numInputs : 0);
}

// The MFCC state's melEnergy holds numFilters values, allocated and zero-filled
// up to a multiple of this.
inline constexpr int32_t kMelEnergyPad = 16;

// The spectrum normalisation of mfccCalc: a clz of 15 means 17 significant bits.
inline constexpr int32_t kMagnitudeClz = 15;

// The plain loops behind melfbCalc, dctCalc and mfccCalc (same contracts).
void melfbReference(const int32_t* spectrum, int32_t* energies, const MelfbState_16s* s);
void dctReference(DctStruct* d, const int32_t* in, int16_t* out);
void mfccReference(int32_t* spectrum, int16_t* out, Mfcc_16s* m);

// fp_ln of count values in place, every value at least 1, at the level the
// kernels run on. Exported for the tests, which check every level against fp_ln.
CLASSIFIER_API void classifierLnBlock(int32_t* x, int32_t count);

}  // namespace classifier::frontend
