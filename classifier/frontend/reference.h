// The plain C++ form of each front-end kernel (private to libClassifier): the
// readable reference that every vector level matches bit for bit. The public
// functions dispatch to the level chosen for the process (simd/targets.h); at the
// scalar level they run these. Arguments as the public function of the same
// concept; `from` is the first index to compute (the vector kernels leave the
// rest of a row to the reference).
#pragma once

#include <cstdint>

#include "classifier/delta.h"
#include "classifier/rasta.h"
#include "classifier/window.h"

namespace classifier::frontend {

void winHanningReference(const int16_t* in, int16_t* out, const WinHanning* w, int32_t from = 0);
void mfccDeltaReference(const int16_t* in, int16_t* out, Mfcc_delta_16s* d, int32_t from = 0);
void mfccRastaReference(const int16_t* in, int16_t* out, Mfcc_rasta_16s* r, int32_t from = 0);

}  // namespace classifier::frontend
