// Rounding of set-up tables (private to libClassifier): nearest integer with
// halves away from zero, as int32 (w >= 0: truncate w + 0.5; w < 0: truncate w - 0.5).
#pragma once

#include <cstdint>

namespace classifier::fixedpoint {

inline int32_t roundHalfAway(double w) {
    return static_cast<int32_t>(w >= 0.0 ? w + 0.5 : w - 0.5);
}

}  // namespace classifier::fixedpoint
