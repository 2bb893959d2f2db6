// What the processor can run, checked once at run time (private to libClassifier).
//
// The environment variable CLASSIFIER_MAX_SIMD caps the instruction sets the
// run-time dispatch may pick: "avx2" leaves out AVX-512, "sse2" leaves out AVX2
// and AVX-512 (SSE2 is part of every x86-64 target and chosen at build time).
// Every path computes the same results; the cap lets the tests run each of them
// on one machine.
#pragma once

namespace classifier {

// True when this processor runs AVX2 instructions and the cap allows them;
// always false off x86-64.
bool haveAvx2();

// True when this processor runs AVX-512 F and BW instructions and the cap
// allows them; always false off x86-64.
bool haveAvx512();

}  // namespace classifier
