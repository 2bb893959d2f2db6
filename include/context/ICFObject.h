// The reference-counted base of host and plug-in objects. Each implementation keeps
// its own 32-bit count, 1 at construction, changed atomically; the caller whose
// DropRef brings it to 0 destroys the object from inside the library that made it.
#ifndef CONTEXT_ICFOBJECT_H
#define CONTEXT_ICFOBJECT_H

#include <cstdint>

namespace ContextFramework {

class ICFObject {
 public:
  virtual int32_t AddRef() = 0;   // returns the count after the increment
  virtual int32_t DropRef() = 0;  // returns the count after the decrement; 0: destroyed
  virtual ~ICFObject() {}
};

}  // namespace ContextFramework

#endif
