// Identifiers for new things the host hands out: activated sources and subscriptions.
#ifndef TARNEL_UUIDGENERATOR_H
#define TARNEL_UUIDGENERATOR_H

#include <vector>

namespace ContextFramework {

class UuidGenerator {
 public:
  // 16 printable characters (codes 33 to 125), meant to be copied into the 16 bytes
  // of a DataSetIdent. Uniqueness is the caller's job: test against your registry
  // and generate again on a clash. Thread-safe; reseeds the process-wide lrand48
  // state on every call. Never fails. Bytes rather than a string of unsigned char:
  // the standard library need not provide char_traits<unsigned char>.
  static std::vector<unsigned char> GenerateUuid();
};

}  // namespace ContextFramework

#endif
