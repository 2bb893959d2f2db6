// The sample source as a host drives it: loaded by path, created through its
// export, activated with a recording publisher. One item per 5-second interval on
// its own thread, an immediate item from UpdateContext on the caller's thread,
// nothing after DeactivateContext, and exactly its log lines. The machine may be
// busy: the timer is checked through the deadlines its thread reports, not
// through the gaps between items.
#include <context/ISourceAccess.h>
#include <ruvo/EventProcessingThread.h>
#include <ruvo/SharedLibrary.h>
#include <vossel/Types.h>

#include <support/log_capture.h>
#include <support/process.h>
#include <support/recording_publisher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace ContextFramework;
using namespace std::chrono_literals;
using RuvoSharedLibrary::ISharedLibrary;
using tarnel::test::LogCapture;
using tarnel::test::LogLine;
using tarnel::test::Publication;
using tarnel::test::RecordingPublisher;
using tarnel::test::countThreads;
using tarnel::test::isMapped;
using tarnel::test::threadState;
using tarnel::test::waitFor;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kInfo = 4;
const LogLine kCreateLine{kInfo, "Kelvane", "Context Source::CreateSourceInstance"};
const LogLine kActivateLine{kInfo, "Kelvane", "Kelvane::ActivateContext"};
const LogLine kDeactivateLine{kInfo, "Kelvane", "Kelvane::DeactivateContext"};
const LogLine kPublishingLine{kInfo, "KelvaneThread", "KelvaneThread::ProcessEvent- Publishing item"};
const LogLine kPublishedLine{kInfo, "KelvaneThread", "KelvaneThread::ProcessEvent - Published"};

// The number in a published text, or -1 when the text does not have the form.
int numberIn(const std::string& text, const std::regex& form) {
  std::smatch match;
  if (!std::regex_match(text, match, form)) return -1;
  return std::stoi(match[1]);
}
const std::regex kTimedForm(R"(\{ "value": \[\{ "randomNumber": (\d+) \}\] \})");
const std::regex kUpdateForm(R"(\{ "randomNumber": (\d+) \})");

// Every field but dataSet and value keeps the default of a fresh Item.
void expectDefaultsBesidesValue(const Item& item) {
  EXPECT_TRUE(item.referenceLocation.unknown);
  EXPECT_EQ(item.referenceLocation.latitude, 0.0);
  for (const DateTime* t : {&item.referenceTime, &item.createdTime, &item.receivedTime}) {
    EXPECT_TRUE(t->unknown);
    EXPECT_EQ(t->gmtTime, 0);
  }
}

// A publisher that runs a hook inside each publish, on the publishing thread, as
// a host does whose publish target calls back into the source.
class HookPublisher : public RecordingPublisher {
 public:
  void PublishContextUpdate(const DataSetIdent& ident, const Item& item) override {
    RecordingPublisher::PublishContextUpdate(ident, item);
    if (hook) hook();
  }
  std::function<void()> hook;  // set before activation
};

// Records beside each item the deadline of the timer event it was published in
// (the epoch outside one) and the publishing thread's kernel id.
class SchedulePublisher : public RecordingPublisher {
 public:
  void PublishContextUpdate(const DataSetIdent& ident, const Item& item) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_deadlines.push_back(RuvoThread::CEventProcessingThread::CurrentEventDeadline());
      m_tids.push_back(tarnel::test::currentTid());
    }
    RecordingPublisher::PublishContextUpdate(ident, item);
  }
  // In the order of Publications() when one thread publishes.
  std::vector<Clock::time_point> Deadlines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_deadlines;
  }
  std::vector<long> Tids() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tids;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<Clock::time_point> m_deadlines;
  std::vector<long> m_tids;
};

class KelvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the threads the process had before the first test (the main thread,
    // and under qemu-user the emulator's own): an earlier test's joined threads
    // may stay listed by the kernel for a moment while they exit.
    static const int processThreads = countThreads();
    ASSERT_TRUE(waitFor([] { return countThreads() == processThreads; }, 30000ms));
    m_threadsBefore = countThreads();
    m_library.reset(ISharedLibrary::Load(KELVANE_PATH, false));
    ASSERT_NE(m_library, nullptr);
    auto create = reinterpret_cast<CreateSourceInstanceFn>(m_library->GetSymbol("CreateSourceInstance"));
    m_finalize = reinterpret_cast<FinalizeSourceFn>(m_library->GetSymbol("FinalizeSource"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(m_finalize, nullptr);
    m_source = create(nullptr, nullptr);
    ASSERT_NE(m_source, nullptr);
    for (unsigned i = 0; i < DataSetIdent::kSize; ++i) {
      m_ident.value[i] = static_cast<unsigned char>(i * 17);  // 0x00 up to 0xff
    }
  }
  void TearDown() override {
    // Stop a thread a failed test left running, and release the source before its
    // library goes, as a host must.
    if (m_source) {
      m_source->DeactivateContext(m_ident, nullptr);
      EXPECT_EQ(m_source->DropRef(), 0);
    }
  }

  bool Activate(const DataSetIdent& ident) {
    CFError* error = nullptr;
    const bool ok = m_source->ActivateContext(SubscriptionTuplet(), ident, &m_publisher, &error);
    EXPECT_EQ(error, nullptr);
    return ok;
  }
  bool Deactivate() {
    CFError* error = nullptr;
    const bool ok = m_source->DeactivateContext(m_ident, &error);
    EXPECT_EQ(error, nullptr);
    return ok;
  }

  LogCapture m_log;  // first: sees the CreateSourceInstance line
  int m_threadsBefore = 0;
  struct Unloader {
    void operator()(ISharedLibrary* library) const { ISharedLibrary::Unload(library); }
  };
  std::unique_ptr<ISharedLibrary, Unloader> m_library;
  FinalizeSourceFn m_finalize = nullptr;
  ISourceAccess* m_source = nullptr;
  SchedulePublisher m_publisher;
  DataSetIdent m_ident;
};

// The timer's schedule: the first item due one interval after activation, each
// later one due exactly one interval after the one before (or later, where a
// stalled machine made the thread restart its schedule), none published before
// it was due, all on one thread of the source's. That bounds the count too: no
// more than one item per interval, however the items were delayed.
TEST_F(KelvaneTest, PublishesOneItemPerIntervalOnItsThreadUntilDeactivated) {
  constexpr auto kInterval = 5s;
  const auto activated = Clock::now();
  ASSERT_TRUE(Activate(m_ident));
  EXPECT_EQ(countThreads(), m_threadsBefore + 1) << "a created thread is listed at once";

  ASSERT_TRUE(m_publisher.WaitFor(2, 60s));
  EXPECT_TRUE(Deactivate());
  // DeactivateContext joined the thread, so nothing more can reach the publisher
  // the host is about to delete.
  const std::vector<Publication> items = m_publisher.Publications();
  const std::vector<Clock::time_point> due = m_publisher.Deadlines();
  const std::vector<long> tids = m_publisher.Tids();
  ASSERT_EQ(due.size(), items.size());

  EXPECT_GE(due[0], activated + kInterval);
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Publication& p = items[k];
    SCOPED_TRACE(p.item.value.c_str());
    EXPECT_EQ(p.ident, m_ident);
    EXPECT_EQ(p.item.dataSet, m_ident);
    const int n = numberIn(p.item.value.c_str(), kTimedForm);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 10);
    EXPECT_NE(p.thread, std::this_thread::get_id()) << "timed items come from the source's thread";
    EXPECT_EQ(p.thread, items[0].thread) << "one thread publishes them all";
    expectDefaultsBesidesValue(p.item);
    EXPECT_NE(due[k], Clock::time_point{}) << "published outside a timer event";
    EXPECT_GE(p.when, due[k]) << "published before it was due";
    if (k == 0) continue;
    EXPECT_GE(due[k], due[k - 1] + kInterval);
    if (items[k - 1].when < due[k - 1] + kInterval) {
      EXPECT_EQ(due[k], due[k - 1] + kInterval) << "the schedule drifted";
    }
  }
  // The thread is gone (the kernel may list it a moment after the join).
  EXPECT_TRUE(waitFor([&] { return threadState(tids[0]) == '\0'; }, 30000ms));
  EXPECT_EQ(m_publisher.Count(), items.size());

  EXPECT_EQ(m_finalize(), 1);
  // The deactivation's line comes once, after activation, but may come before
  // the "Published" of an item still on its way when the stop was asked for.
  std::vector<LogLine> want{kCreateLine, kActivateLine};
  for (std::size_t k = 0; k < items.size(); ++k) {
    want.push_back(kPublishingLine);
    want.push_back(kPublishedLine);
  }
  std::vector<LogLine> lines = m_log.lines();
  std::erase(lines, kDeactivateLine);
  EXPECT_EQ(lines, want);
  EXPECT_EQ(m_log.count(kInfo, "Kelvane", "Kelvane::DeactivateContext"), 1);
}

TEST_F(KelvaneTest, UpdateContextPublishesAtOnceOnTheCallersThreadWithoutLogging) {
  m_source->UpdateContext();  // before activation there is no publisher to call
  EXPECT_EQ(m_publisher.Count(), 0u);

  ASSERT_TRUE(Activate(m_ident));
  // The timer's items come from its own thread (one is due after 5 s, which a
  // busy machine may reach meanwhile) and say so in their form; only the
  // caller's are counted.
  const auto fromCaller = [&] {
    std::vector<Publication> mine;
    for (const Publication& p : m_publisher.Publications()) {
      if (p.thread == std::this_thread::get_id()) mine.push_back(p);
    }
    return mine;
  };
  std::set<int> numbers;
  constexpr std::size_t kCalls = 300;  // enough to see every number from 1 to 10
  for (std::size_t i = 1; i <= kCalls; ++i) {
    m_source->UpdateContext();
    ASSERT_EQ(fromCaller().size(), i) << "UpdateContext returned before publishing";
  }
  for (const Publication& p : fromCaller()) {
    SCOPED_TRACE(p.item.value.c_str());
    EXPECT_EQ(p.ident, m_ident);
    EXPECT_EQ(p.item.dataSet, m_ident);
    expectDefaultsBesidesValue(p.item);
    const int n = numberIn(p.item.value.c_str(), kUpdateForm);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 10);
    numbers.insert(n);
  }
  EXPECT_EQ(numbers.size(), 10u);

  EXPECT_TRUE(Deactivate());
  const std::size_t timed = m_publisher.Count() - kCalls;
  // UpdateContext logs nothing: every line after activation's is the timer's.
  EXPECT_EQ(m_log.lines().size(), 2 + 2 * timed + 1) << "create, activate, timer pairs, deactivate";
  // The host deletes the publisher now; a late UpdateContext must not reach it.
  m_source->UpdateContext();
  EXPECT_EQ(m_publisher.Count(), kCalls + timed);
}

TEST_F(KelvaneTest, DeactivatingStopsTheThreadWithoutWaitingForTheInterval) {
  const auto activated = Clock::now();
  ASSERT_TRUE(Activate(m_ident));
  DataSetIdent other = m_ident;
  other.value[0] ^= 0xff;
  // A repeated activation replaces the running thread rather than adding one.
  ASSERT_TRUE(Activate(other));
  // The replaced thread was joined, but the kernel may list it a moment longer.
  EXPECT_TRUE(waitFor([&] { return countThreads() == m_threadsBefore + 1; }, 30000ms));

  // Right after activation, well inside the first 5 s interval: a stop that
  // waited it out would still publish nothing, so what shows it is the
  // event-processing thread's own test, with an interval of an hour.
  EXPECT_TRUE(Deactivate());
  EXPECT_TRUE(waitFor([&] { return countThreads() == m_threadsBefore; }, 30000ms));
  // Nothing, unless the machine stalled for a whole interval: then only what was due.
  for (const Clock::time_point due : m_publisher.Deadlines()) EXPECT_GE(due, activated + 5s);
  // Deactivating again finds no thread and still succeeds.
  EXPECT_TRUE(Deactivate());
  EXPECT_EQ(m_finalize(), 1);
}

// The sample deactivated from inside its own publish, on its timer thread: it
// cannot join that thread, so it publishes nothing more and lets the thread end
// after the event; no abort. Who releases the source decides the rest: on
// another thread the release joins the finished thread and the library unloads;
// released on the thread itself, the library stays mapped for the rest of the
// process, since that thread still returns into its code.
TEST_F(KelvaneTest, DeactivationFromItsOwnPublishNeitherAbortsNorJoinsItself) {
  struct Case {
    const char* name;
    bool releasedWithin;  // the last reference is dropped inside the publish too
  };
  for (const Case& c : {Case{"released by the host's thread", false},
                        Case{"released inside the publish", true}}) {
    SCOPED_TRACE(c.name);
    if (!m_source) {  // the previous case released it
      auto create = reinterpret_cast<CreateSourceInstanceFn>(m_library->GetSymbol("CreateSourceInstance"));
      m_source = create(nullptr, nullptr);
    }
    HookPublisher publisher;
    std::atomic<int> stopped{0};
    ISourceAccess* source = m_source;
    publisher.hook = [&] {
      if (stopped.load() != 0) return;
      stopped = source->DeactivateContext(m_ident, nullptr) ? 1 : -1;
      if (c.releasedWithin) source->DropRef();
    };
    if (c.releasedWithin) m_source = nullptr;  // the hook owns the reference now
    CFError* error = nullptr;
    ASSERT_TRUE(source->ActivateContext(SubscriptionTuplet(), m_ident, &publisher, &error));
    ASSERT_TRUE(publisher.WaitFor(1, 60s));
    // The thread ends by itself once the event that stopped it returns.
    EXPECT_TRUE(waitFor([&] { return countThreads() == m_threadsBefore; }, 30000ms));
    EXPECT_EQ(stopped.load(), 1);
    EXPECT_EQ(publisher.Count(), 1u);
    EXPECT_EQ(m_log.count(kInfo, "Kelvane", "Kelvane::DeactivateContext"), 1);

    if (!c.releasedWithin) {
      EXPECT_TRUE(Deactivate()) << "a second deactivation joins the retired thread";
      EXPECT_EQ(m_source->DropRef(), 0);
      m_source = nullptr;
      m_library.reset();
      EXPECT_FALSE(isMapped(KELVANE_PATH));
      m_library.reset(ISharedLibrary::Load(KELVANE_PATH, false));
      ASSERT_NE(m_library, nullptr);
    } else {
      m_library.reset();
      EXPECT_TRUE(isMapped(KELVANE_PATH)) << "unloaded under a thread still running its code";
    }
    m_log.clear();
  }
}

}  // namespace
