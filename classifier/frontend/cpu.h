// Whether the hand-written x86 paths that are not yet Highway kernels may run
// (private to libClassifier). They follow the one target choice and cap of
// simd/targets.h, so CLASSIFIER_MAX_SIMD reaches them too.
#pragma once

namespace classifier {

// True when the chosen level is AVX2 or wider; always false off x86-64.
bool haveAvx2();

// True when the chosen level is AVX-512; always false off x86-64.
bool haveAvx512();

}  // namespace classifier
