// Error records: made by SetError, freed exactly once by whoever receives them
// (FreeError, or by handing them on to Java).
#ifndef VOSSEL_CFERROR_H
#define VOSSEL_CFERROR_H

#include <vossel/Export.h>

namespace ContextFramework {

struct CFError {
  int source;     // which component raised it (the host's own errors: 1)
  int errCode;    // what went wrong (the host's own errors: 3)
  char* message;  // NUL-terminated, owned by the record
};

// Creates a record with the two codes and its own copy of message (null: empty)
// and stores it in *err. Records nothing when err is null or *err is already set.
VOSSEL_API void SetError(CFError** err, int source, int errCode, const char* message);

// Releases a record made by SetError; null does nothing.
VOSSEL_API void FreeError(CFError* error);

}  // namespace ContextFramework

#endif
