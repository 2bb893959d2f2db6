// Holds a lock for the life of a scope: locks on construction, unlocks on destruction.
#ifndef RUVO_SCOPELOCKER_H
#define RUVO_SCOPELOCKER_H

#include <ruvo/Export.h>
#include <ruvo/Synchronization.h>

namespace RuvoThread {

class RUVO_API CSyncScopeLocker {
 public:
  CSyncScopeLocker(ISynchronization& sync, ISynchronization::LockType type);
  ~CSyncScopeLocker();
  CSyncScopeLocker(const CSyncScopeLocker&) = delete;
  CSyncScopeLocker& operator=(const CSyncScopeLocker&) = delete;

 private:
  ISynchronization& m_sync;
};

}  // namespace RuvoThread

#endif
