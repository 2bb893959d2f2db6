// What the processor can run, checked once at run time (private to libClassifier).
#pragma once

namespace classifier {

// True when this processor runs AVX2 instructions; always false off x86-64 and
// in a build with CLASSIFIER_FRONTEND_NO_AVX2 defined.
bool haveAvx2();

}  // namespace classifier
