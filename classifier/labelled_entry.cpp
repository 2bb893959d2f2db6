// Labelled entries: a bounded label token, then one formatted value.
#include "labelled_entry.h"

#include <limits>

#include "file_reading.h"

namespace classifier_detail {

namespace {

EntryRead skipLabel(std::FILE* f) {
    char label[kLabelBytes];
    switch (readToken(f, label)) {
    case TokenRead::kToken:
        return EntryRead::kOk;
    case TokenRead::kTooLong:
        return EntryRead::kLabelTooLong;
    case TokenRead::kEnd:
        break;
    }
    return EntryRead::kMissing;
}

}  // namespace

EntryRead readLabelledFloat(std::FILE* f, float& value) {
    const EntryRead label = skipLabel(f);
    if (label != EntryRead::kOk) {
        return label;
    }
    return std::fscanf(f, "%f", &value) == 1 ? EntryRead::kOk : EntryRead::kMissing;
}

EntryRead readLabelledInt32(std::FILE* f, int32_t& value) {
    const EntryRead label = skipLabel(f);
    if (label != EntryRead::kOk) {
        return label;
    }
    // Read wide: the C library saturates a 64-bit conversion, so anything beyond
    // int32 shows as such.
    long long wide = 0;
    if (std::fscanf(f, "%lld", &wide) != 1) {
        return EntryRead::kMissing;
    }
    if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
        return EntryRead::kOutOfRange;
    }
    value = static_cast<int32_t>(wide);
    return EntryRead::kOk;
}

}  // namespace classifier_detail
