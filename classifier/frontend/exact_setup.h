// Set-up arithmetic exactly as written (private to libClassifier).
//
// The window, twiddle, filterbank and DCT tables are integers rounded or
// truncated from floating-point values computed step by step in a stated
// precision; a fused multiply-add skips one rounding and can move an entry by
// one. Clang fuses a * b + c inside an expression on targets with FMA (arm64)
// unless told not to; GCC does so only under -ffp-contract=fast on such targets,
// which must stay off for this library.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
