// A point in time as the Java DateTime carries it.
#ifndef VOSSEL_DATETIME_H
#define VOSSEL_DATETIME_H

#include <cstdint>

namespace ContextFramework {

struct DateTime {
  bool unknown = true;    // no time known
  int64_t gmtTime = 0;    // as the Java field "gmtTime"
  int32_t offset = 0;     // as the Java field "offset"
};

}  // namespace ContextFramework

#endif
