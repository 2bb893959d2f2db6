/*
 * Keeps a synchronization object locked from a CSyncScopeLocker's construction until its
 * destruction.
 */
#include <ruvo/ScopeLocker.h>

namespace RuvoThread {

CSyncScopeLocker::CSyncScopeLocker(ISynchronization& sync, ISynchronization::LockType type)
    : m_sync(sync) {
  m_sync.Lock(type);
}

CSyncScopeLocker::~CSyncScopeLocker() { m_sync.Unlock(); }

}  // namespace RuvoThread
