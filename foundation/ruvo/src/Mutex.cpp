/*
 * CMutex wraps one std::mutex and holds every lock exclusively.
 */
#include <ruvo/Mutex.h>

namespace RuvoThread {

ISynchronization::~ISynchronization() = default;

CMutex::CMutex(MutexType) {}
CMutex::~CMutex() = default;

// The lock type is ignored.
void CMutex::Lock(LockType) { m_mutex.lock(); }
void CMutex::Unlock() { m_mutex.unlock(); }

}  // namespace RuvoThread
