// Identifier of a data set: 16 raw bytes, ordered byte-wise unsigned (memcmp order).
#ifndef VOSSEL_DATASETIDENT_H
#define VOSSEL_DATASETIDENT_H

#include <vossel/Export.h>

#include <cstddef>

namespace ContextFramework {

struct VOSSEL_API DataSetIdent {
  static constexpr std::size_t kSize = 16;

  DataSetIdent();  // 16 zero bytes

  bool operator<(const DataSetIdent& other) const;   // memcmp(value, other.value, 16) < 0
  bool operator==(const DataSetIdent& other) const;  // the 16 bytes are equal

  unsigned char value[kSize];
};

}  // namespace ContextFramework

#endif
