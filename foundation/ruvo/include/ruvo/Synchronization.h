// Base of the lockable objects: what a scope locker locks and unlocks.
#ifndef RUVO_SYNCHRONIZATION_H
#define RUVO_SYNCHRONIZATION_H

#include <ruvo/Export.h>

namespace RuvoThread {

class RUVO_API ISynchronization {
 public:
  // How a caller means to use what the lock guards. A CMutex holds every type
  // exclusively: the types document intent, they never admit two holders.
  enum LockType { LockRead = 0, LockWrite = 1 };

  virtual ~ISynchronization();
  virtual void Lock(LockType type) = 0;  // blocks until held
  virtual void Unlock() = 0;             // by the holder only
};

}  // namespace RuvoThread

#endif
