#include <ruvo/EventProcessingThread.h>

#include <chrono>

namespace RuvoThread {

namespace {

// The deadline of the timer event this thread is processing; the epoch outside
// ProcessEvent and for signalled events.
thread_local std::chrono::steady_clock::time_point t_eventDeadline{};

// Sets the deadline for one ProcessEvent call and clears it afterwards, also
// when the event throws.
class EventDeadlineScope {
 public:
  explicit EventDeadlineScope(std::chrono::steady_clock::time_point due) { t_eventDeadline = due; }
  ~EventDeadlineScope() { t_eventDeadline = {}; }
  EventDeadlineScope(const EventDeadlineScope&) = delete;
  EventDeadlineScope& operator=(const EventDeadlineScope&) = delete;
};

}  // namespace

CEventProcessingThread::CEventProcessingThread() = default;

CEventProcessingThread::~CEventProcessingThread() {
  // Stop while this object's members (the wait state) still exist.
  SignalStop(true);
}

void CEventProcessingThread::SetTimerEventInterval(long seconds) { m_intervalSeconds = seconds; }

void CEventProcessingThread::SignalStop(bool wait) {
  {
    // Raising the flag under the wait lock orders it before the body's next check,
    // so a body that is about to wait cannot miss the wake-up.
    std::lock_guard<std::mutex> guard(m_waitLock);
    RequestStop();
  }
  m_wake.notify_all();
  CThread::SignalStop(wait);
}

void CEventProcessingThread::Run() {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::seconds(m_intervalSeconds);
  auto next = Clock::now() + interval;
  for (;;) {
    Clock::time_point due{};  // stays the epoch for a signalled event
    {
      std::unique_lock<std::mutex> lock(m_waitLock);
      auto woken = [this] { return StopRequested() || m_eventSignalled; };
      if (m_intervalSeconds > 0) {
        // Deadlines, not sleeps: an event that takes a while does not shift the
        // schedule. After a stall longer than an interval (a slow event, a suspended
        // device) the schedule restarts from now instead of firing the missed
        // events back to back.
        if (!m_wake.wait_until(lock, next, woken)) {
          due = next;
          next += interval;
          const auto now = Clock::now();
          if (next <= now) next = now + interval;
        }
      } else {
        m_wake.wait(lock, woken);
      }
      if (StopRequested()) return;
      m_eventSignalled = false;
    }
    const EventDeadlineScope event(due);
    if (!ProcessEvent()) return;
  }
}

std::chrono::steady_clock::time_point CEventProcessingThread::CurrentEventDeadline() {
  return t_eventDeadline;
}

void CEventProcessingThread::SignalProcessing() {
  {
    std::lock_guard<std::mutex> guard(m_waitLock);
    m_eventSignalled = true;
  }
  m_wake.notify_all();
}

bool CEventProcessingThread::ProcessEvent() { return true; }

}  // namespace RuvoThread
