// Wrapping 32-bit arithmetic for the classifier engine: where a sum, difference or
// product keeps its low 32 bits, it is done on unsigned values so the wrap is
// defined (and UndefinedBehaviorSanitizer stays quiet).
#ifndef CLASSIFIER_WRAPPING_H
#define CLASSIFIER_WRAPPING_H

#include <cstdint>

namespace classifier_detail {

constexpr int32_t addWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t subWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t mulWrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace classifier_detail

#endif
