// A thread object: Start() runs InitRun(), then Run() when InitRun() returned true,
// then EndRun(), on a thread of its own. The virtual slots, in order, are part of
// the binary contract with plug-ins: destructor, SignalStop, InitRun, Run, EndRun.
#ifndef RUVO_THREAD_H
#define RUVO_THREAD_H

#include <ruvo/Export.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace RuvoThread {

class RUVO_API CThread {
 public:
  CThread();
  // A derived class whose thread may still be running must stop it in its own
  // destructor (SignalStop(true)): by the time this one runs, the derived part is gone.
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Asks the thread body to end; with wait, returns only after the body has ended
  // and the thread was joined (from the thread itself it cannot wait and only asks).
  virtual void SignalStop(bool wait);
  virtual bool InitRun();  // true: go on to Run()
  virtual void Run() = 0;  // the thread body; should return soon after StopRequested()
  virtual void EndRun();   // after Run(), on the thread

  // Starts the thread once; false when it already ran or could not be started.
  bool Start();
  bool IsRunning() const;

 protected:
  bool StopRequested() const;
  // Sets the flag StopRequested() reads, for a subclass whose SignalStop must
  // raise it under its own wait lock before it wakes the body.
  void RequestStop();

 private:
  void Body();

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_running{false};
  std::mutex m_startLock;  // guards m_thread
  std::thread m_thread;
};

}  // namespace RuvoThread

#endif
