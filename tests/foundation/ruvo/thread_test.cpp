// The event-processing thread: one ProcessEvent per interval, an immediate event on
// SignalProcessing, and a stop that never waits out the interval, whether it comes
// from SignalStop(true) or from destroying the object. The machine may be busy:
// the schedule is checked through the deadlines the thread reports, never through
// the gaps between events, and a stop that waited out an interval of an hour would
// run into the test's time limit rather than a wall-clock bound.
#include <ruvo/EventProcessingThread.h>

#include <support/process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using namespace RuvoThread;
using namespace std::chrono_literals;
using tarnel::test::currentTid;
using tarnel::test::isBlocked;
using tarnel::test::threadState;
using tarnel::test::waitFor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kHour = 3600;  // an interval no test waits out

// Records when each event came, when it was due, and whether the body started
// and ended.
class RecordingThread : public CEventProcessingThread {
 public:
  struct Event {
    Clock::time_point when;  // when ProcessEvent ran
    Clock::time_point due;   // CurrentEventDeadline(): the epoch for a signalled event
  };

  explicit RecordingThread(long intervalSeconds, bool keepGoing = true) : m_keepGoing(keepGoing) {
    SetTimerEventInterval(intervalSeconds);
  }
  // Stop while this object's members still exist.
  ~RecordingThread() override { SignalStop(true); }

  bool InitRun() override {
    m_tid = currentTid();
    m_started = true;
    return true;
  }
  void EndRun() override { m_ended = true; }
  bool ProcessEvent() override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_events.push_back({Clock::now(), CurrentEventDeadline()});
    }
    m_changed.notify_all();
    return m_keepGoing;
  }

  bool WaitForEvents(std::size_t count, Clock::duration timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  bool Started() const { return m_started; }
  bool Ended() const { return m_ended; }
  long Tid() const { return m_tid; }

 private:
  const bool m_keepGoing;
  std::atomic<long> m_tid{0};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_ended{false};
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
};

// Each timer event is due one interval after the previous one (the first one
// interval after the start), never runs before it is due, and is due exactly one
// interval after the previous one unless that one ran so late that the schedule
// had to restart from then. However busy the machine, there is never more than
// one event per interval.
TEST(CEventProcessingThreadTest, ProcessesOneEventPerInterval) {
  constexpr auto kInterval = 1s;
  RecordingThread thread(1);
  const auto start = Clock::now();
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.WaitForEvents(3, 60s));
  thread.SignalStop(true);
  const auto events = thread.Events();
  EXPECT_GE(events[0].due, start + kInterval);
  for (std::size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NE(events[k].due, Clock::time_point{}) << "a timer event without a deadline";
    EXPECT_GE(events[k].when, events[k].due) << "ran before it was due";
    if (k == 0) continue;
    EXPECT_GE(events[k].due, events[k - 1].due + kInterval);
    if (events[k - 1].when < events[k - 1].due + kInterval) {
      EXPECT_EQ(events[k].due, events[k - 1].due + kInterval) << "the schedule drifted";
    }
  }
  EXPECT_EQ(CEventProcessingThread::CurrentEventDeadline(), Clock::time_point{})
      << "only an event thread inside ProcessEvent has a deadline";
}

TEST(CEventProcessingThreadTest, SignalStopWaitingReturnsAtOnceAfterTheBodyEnded) {
  struct Case {
    const char* name;
    long interval;
    bool eventFirst;  // stop right after an event instead of in the first wait
  };
  const Case cases[] = {
      {"waiting on a long interval", kHour, false},
      {"after an event, waiting again", kHour, true},
      {"no timer, waiting for a signal", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingThread thread(c.interval);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(waitFor([&] { return thread.Started(); }, 30s));
    if (c.eventFirst) {
      thread.SignalProcessing();
      ASSERT_TRUE(thread.WaitForEvents(1, 30s));
    }
    // The body settles into its wait; a stop that waited out the hour would
    // end the test by its time limit.
    EXPECT_TRUE(waitFor([&] { return isBlocked(thread.Tid()); }, 30s));
    thread.SignalStop(true);
    EXPECT_TRUE(thread.Ended()) << "SignalStop(true) returned before the body ended";
    EXPECT_FALSE(thread.IsRunning());
  }
}

TEST(CEventProcessingThreadTest, SignalProcessingRunsAnEventWithoutWaitingForTheTimer) {
  RecordingThread thread(kHour);  // the timer cannot be what runs these events
  ASSERT_TRUE(thread.Start());
  thread.SignalProcessing();
  ASSERT_TRUE(thread.WaitForEvents(1, 60s));
  thread.SignalProcessing();
  ASSERT_TRUE(thread.WaitForEvents(2, 60s));
  // Once the thread has been joined nothing more can run; one more event from a
  // signal would have come before the stop was seen.
  EXPECT_TRUE(waitFor([&] { return isBlocked(thread.Tid()); }, 30s));
  thread.SignalStop(true);
  const auto events = thread.Events();
  EXPECT_EQ(events.size(), 2u) << "one signal, one event";
  for (const auto& event : events) EXPECT_EQ(event.due, Clock::time_point{}) << "not a timer event";
}

TEST(CEventProcessingThreadTest, ProcessEventReturningFalseEndsTheThread) {
  RecordingThread thread(0, /*keepGoing=*/false);
  ASSERT_TRUE(thread.Start());
  thread.SignalProcessing();
  ASSERT_TRUE(thread.WaitForEvents(1, 30s));
  EXPECT_TRUE(waitFor([&] { return !thread.IsRunning(); }, 30s));
  EXPECT_TRUE(thread.Ended());
  thread.SignalProcessing();  // nobody is listening any more: the body has returned
  thread.SignalStop(true);
  EXPECT_EQ(thread.Events().size(), 1u);
}

// The base class's own destructor stops and joins: this thread overrides
// nothing that runs after it started, so destroying it needs no stop of its own.
class TidThread : public CEventProcessingThread {
 public:
  bool InitRun() override {
    m_tid = currentTid();
    return true;
  }
  long Tid() const { return m_tid; }

 private:
  std::atomic<long> m_tid{0};
};

TEST(CEventProcessingThreadTest, DestroyingARunningThreadStopsAndJoinsIt) {
  struct Case {
    const char* name;
    bool askFirst;  // SignalStop(false) before the object goes
  };
  const Case cases[] = {{"destroyed while waiting", false},
                        {"destroyed after SignalStop(false)", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto thread = std::make_unique<TidThread>();
    thread->SetTimerEventInterval(kHour);
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(waitFor([&] { return thread->Tid() != 0; }, 30s));
    const long tid = thread->Tid();
    EXPECT_TRUE(waitFor([&] { return isBlocked(tid); }, 30s));
    if (c.askFirst) thread->SignalStop(false);
    thread.reset();  // joins: a stop that waited out the hour would hit the time limit
    // A joined thread may stay listed by the kernel for a moment while it exits.
    EXPECT_TRUE(waitFor([&] { return threadState(tid) == '\0'; }, 30s))
        << "the thread outlived its object";
  }
}

TEST(CEventProcessingThreadTest, StartsOnceAndStopsIdempotently) {
  RecordingThread neverStarted(kHour);
  neverStarted.SignalStop(true);  // nothing to join: returns
  EXPECT_FALSE(neverStarted.IsRunning());

  RecordingThread thread(kHour);
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start()) << "a second thread was started on the same object";
  thread.SignalStop(true);
  thread.SignalStop(true);
  EXPECT_TRUE(thread.Ended());
}

}  // namespace
