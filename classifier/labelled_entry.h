// Entries of the front-end configuration and the block classifier file: a label
// (one word, read with a width limit and never compared) followed by a value read
// with the C library's formatted input.
#ifndef CLASSIFIER_LABELLED_ENTRY_H
#define CLASSIFIER_LABELLED_ENTRY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace classifier_detail {

// A label holds at most 99 characters.
constexpr size_t kLabelBytes = 100;

enum class EntryRead {
    kOk,
    kLabelTooLong,  // the label has 100 characters or more
    kMissing,       // the file ends before the label or the value, or the value does not convert
    kOutOfRange,    // an integer beyond int32
};

// "%s %f": a label, then a float (which may be infinite or not a number).
EntryRead readLabelledFloat(std::FILE* f, float& value);

// "%s %d", except that a number beyond int32 is refused instead of being
// wrapped into some other value.
EntryRead readLabelledInt32(std::FILE* f, int32_t& value);

}  // namespace classifier_detail

#endif
