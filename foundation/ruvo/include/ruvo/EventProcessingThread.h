// A thread that calls ProcessEvent() once per timer interval (in seconds) until it
// is stopped. Slots after CThread's: SignalProcessing, ProcessEvent.
#ifndef RUVO_EVENTPROCESSINGTHREAD_H
#define RUVO_EVENTPROCESSINGTHREAD_H

#include <ruvo/Export.h>
#include <ruvo/Thread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace RuvoThread {

class RUVO_API CEventProcessingThread : public CThread {
 public:
  CEventProcessingThread();
  ~CEventProcessingThread() override;  // stops and joins a running thread first

  // Wakes a waiting body at once (it never waits out the interval); with wait,
  // returns only after the body has ended and the thread was joined.
  void SignalStop(bool wait) override;
  // The timer body: waits one interval at a time and calls ProcessEvent after
  // each; a stop request wakes it at once. Ends when ProcessEvent returns false.
  void Run() override;
  // Processes one event at once, without waiting for the timer.
  virtual void SignalProcessing();
  // Called on the thread once per interval; return false to end the thread.
  virtual bool ProcessEvent();

  // Interval between events in seconds (set before Start); 0 or less: events
  // come only from SignalProcessing.
  void SetTimerEventInterval(long seconds);

  // The time at which the timer event the calling thread is processing was due:
  // on an event thread, inside ProcessEvent and whatever it calls (a publisher,
  // say). The epoch (time_point{}) anywhere else and for an event from
  // SignalProcessing. The schedule the thread keeps, as opposed to when each
  // event got to run on a busy machine. Any thread; reads the caller's own state.
  static std::chrono::steady_clock::time_point CurrentEventDeadline();

 private:
  std::mutex m_waitLock;
  std::condition_variable m_wake;
  bool m_eventSignalled = false;  // guarded by m_waitLock
  long m_intervalSeconds = 0;
};

}  // namespace RuvoThread

#endif
