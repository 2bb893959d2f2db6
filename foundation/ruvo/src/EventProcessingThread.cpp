#include <ruvo/EventProcessingThread.h>

#include <chrono>

namespace RuvoThread {

CEventProcessingThread::CEventProcessingThread() = default;

CEventProcessingThread::~CEventProcessingThread() {
  // Stop while this object's members (the wait state) still exist.
  SignalStop(true);
}

void CEventProcessingThread::SetTimerEventInterval(long seconds) { m_intervalSeconds = seconds; }

void CEventProcessingThread::Run() {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + std::chrono::seconds(m_intervalSeconds);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_waitLock);
      auto woken = [this] { return StopRequested() || m_eventSignalled; };
      if (m_intervalSeconds > 0) {
        // Deadlines, not sleeps: an event that takes a while does not shift the schedule.
        if (!m_wake.wait_until(lock, next, woken)) next += std::chrono::seconds(m_intervalSeconds);
      } else {
        m_wake.wait(lock, woken);
      }
      if (StopRequested()) return;
      m_eventSignalled = false;
    }
    if (!ProcessEvent()) return;
  }
}

void CEventProcessingThread::SignalProcessing() {
  {
    std::lock_guard<std::mutex> guard(m_waitLock);
    m_eventSignalled = true;
  }
  m_wake.notify_all();
}

bool CEventProcessingThread::ProcessEvent() { return true; }

void CEventProcessingThread::WakeForStop() {
  // Taking the lock orders the stop flag before the waiter's next check.
  { std::lock_guard<std::mutex> guard(m_waitLock); }
  m_wake.notify_all();
}

}  // namespace RuvoThread
