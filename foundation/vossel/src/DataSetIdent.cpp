/*
 * DataSetIdent compares its 16 bytes with memcmp, so the order is byte-wise unsigned and equality
 * means all 16 bytes match.
 */
#include <vossel/DataSetIdent.h>

#include <cstring>

namespace ContextFramework {

DataSetIdent::DataSetIdent() { std::memset(value, 0, sizeof value); }

bool DataSetIdent::operator<(const DataSetIdent& other) const {
  return std::memcmp(value, other.value, kSize) < 0;
}

bool DataSetIdent::operator==(const DataSetIdent& other) const {
  return std::memcmp(value, other.value, kSize) == 0;
}

}  // namespace ContextFramework
