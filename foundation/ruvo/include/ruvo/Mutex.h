// A non-recursive mutex. Locking it twice on one thread deadlocks.
#ifndef RUVO_MUTEX_H
#define RUVO_MUTEX_H

#include <ruvo/Export.h>
#include <ruvo/Synchronization.h>

#include <mutex>

namespace RuvoThread {

enum MutexType { MutexDefault = 0 };

class RUVO_API CMutex : public ISynchronization {
 public:
  explicit CMutex(MutexType type = MutexDefault);
  ~CMutex() override;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  void Lock(LockType type) override;  // exclusive for every LockType
  void Unlock() override;

 private:
  std::mutex m_mutex;
};

}  // namespace RuvoThread

#endif
