// The event-processing thread: one ProcessEvent per interval, an immediate event on
// SignalProcessing, and a stop that never waits out the interval, whether it comes
// from SignalStop(true) or from destroying the object.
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
using tarnel::test::countThreads;
using tarnel::test::waitFor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kHour = 3600;  // an interval no test waits out

// Records when each event came and whether the body started and ended.
class RecordingThread : public CEventProcessingThread {
 public:
  explicit RecordingThread(long intervalSeconds, bool keepGoing = true) : m_keepGoing(keepGoing) {
    SetTimerEventInterval(intervalSeconds);
  }
  // Stop while this object's members still exist.
  ~RecordingThread() override { SignalStop(true); }

  bool InitRun() override {
    m_started = true;
    return true;
  }
  void EndRun() override { m_ended = true; }
  bool ProcessEvent() override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_events.push_back(Clock::now());
    }
    m_changed.notify_all();
    return m_keepGoing;
  }

  bool WaitForEvents(std::size_t count, Clock::duration timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
  }
  std::vector<Clock::time_point> Events() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  bool Started() const { return m_started; }
  bool Ended() const { return m_ended; }

 private:
  const bool m_keepGoing;
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_ended{false};
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Clock::time_point> m_events;
};

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

TEST(CEventProcessingThreadTest, ProcessesOneEventPerInterval) {
  RecordingThread thread(1);
  const auto start = Clock::now();
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(thread.WaitForEvents(2, 10s));
  const auto events = thread.Events();
  // Never early; late only by scheduling delay.
  EXPECT_GE(secondsBetween(start, events[0]), 0.95);
  EXPECT_LT(secondsBetween(start, events[0]), 3.0);
  EXPECT_GE(secondsBetween(events[0], events[1]), 0.9);
  EXPECT_LT(secondsBetween(start, events[1]), 4.0);
  thread.SignalStop(true);
  EXPECT_LE(thread.Events().size(), 3u);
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
    ASSERT_TRUE(waitFor([&] { return thread.Started(); }, 5s));
    if (c.eventFirst) {
      thread.SignalProcessing();
      ASSERT_TRUE(thread.WaitForEvents(1, 5s));
    }
    std::this_thread::sleep_for(20ms);  // let the body settle into its wait
    const auto before = Clock::now();
    thread.SignalStop(true);
    EXPECT_LT(secondsBetween(before, Clock::now()), 2.0);
    EXPECT_TRUE(thread.Ended()) << "SignalStop(true) returned before the body ended";
    EXPECT_FALSE(thread.IsRunning());
  }
}

TEST(CEventProcessingThreadTest, SignalProcessingRunsAnEventWithoutWaitingForTheTimer) {
  RecordingThread thread(kHour);
  ASSERT_TRUE(thread.Start());
  const auto before = Clock::now();
  thread.SignalProcessing();
  ASSERT_TRUE(thread.WaitForEvents(1, 5s));
  EXPECT_LT(secondsBetween(before, thread.Events()[0]), 2.0);
  thread.SignalProcessing();
  ASSERT_TRUE(thread.WaitForEvents(2, 5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(thread.Events().size(), 2u) << "one signal, one event";
}

TEST(CEventProcessingThreadTest, ProcessEventReturningFalseEndsTheThread) {
  RecordingThread thread(0, /*keepGoing=*/false);
  ASSERT_TRUE(thread.Start());
  thread.SignalProcessing();
  ASSERT_TRUE(thread.WaitForEvents(1, 5s));
  EXPECT_TRUE(waitFor([&] { return !thread.IsRunning(); }, 5s));
  EXPECT_TRUE(thread.Ended());
  thread.SignalProcessing();  // nobody is listening any more
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(thread.Events().size(), 1u);
}

TEST(CEventProcessingThreadTest, DestroyingARunningThreadStopsAndJoinsIt) {
  struct Case {
    const char* name;
    bool askFirst;  // SignalStop(false) before the object goes
  };
  const Case cases[] = {{"destroyed while waiting", false},
                        {"destroyed after SignalStop(false)", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int threadsBefore = countThreads();
    auto thread = std::make_unique<CEventProcessingThread>();
    thread->SetTimerEventInterval(kHour);
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(waitFor([&] { return countThreads() == threadsBefore + 1; }, 5s));
    if (c.askFirst) thread->SignalStop(false);
    const auto before = Clock::now();
    thread.reset();
    EXPECT_LT(secondsBetween(before, Clock::now()), 2.0);
    EXPECT_EQ(countThreads(), threadsBefore) << "the thread outlived its object";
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
