// The sample source as a host drives it: loaded by path, created through its
// export, activated with a recording publisher. One item per 5-second interval on
// its own thread, an immediate item from UpdateContext on the caller's thread,
// nothing after DeactivateContext, and exactly its log lines.
#include <context/ISourceAccess.h>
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

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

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

class KelvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  RecordingPublisher m_publisher;
  DataSetIdent m_ident;
};

TEST_F(KelvaneTest, PublishesOneItemPerIntervalOnItsThreadUntilDeactivated) {
  const auto activated = Clock::now();
  ASSERT_TRUE(Activate(m_ident));
  EXPECT_EQ(countThreads(), m_threadsBefore + 1);

  ASSERT_TRUE(m_publisher.WaitFor(2, 20s));
  std::this_thread::sleep_until(activated + 11s);  // the third is due at 15 s
  const std::vector<Publication> items = m_publisher.Publications();
  ASSERT_EQ(items.size(), 2u) << "more than one item per 5-second interval";

  for (const Publication& p : items) {
    SCOPED_TRACE(p.item.value.c_str());
    EXPECT_EQ(p.ident, m_ident);
    EXPECT_EQ(p.item.dataSet, m_ident);
    const int n = numberIn(p.item.value.c_str(), kTimedForm);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 10);
    EXPECT_NE(p.thread, std::this_thread::get_id()) << "timed items come from the source's thread";
    expectDefaultsBesidesValue(p.item);
  }
  EXPECT_GE(secondsBetween(activated, items[0].when), 4.9);
  EXPECT_GE(secondsBetween(items[0].when, items[1].when), 4.5);

  const auto before = Clock::now();
  EXPECT_TRUE(Deactivate());
  EXPECT_LT(secondsBetween(before, Clock::now()), 2.0) << "deactivation waited out the interval";
  // The publishing thread is gone when DeactivateContext returns, so nothing can
  // reach the publisher the host is about to delete.
  EXPECT_EQ(countThreads(), m_threadsBefore);
  EXPECT_EQ(m_publisher.Count(), 2u);

  EXPECT_EQ(m_finalize(), 1);
  EXPECT_EQ(m_log.lines(), (std::vector<LogLine>{kCreateLine, kActivateLine, kPublishingLine,
                                                 kPublishedLine, kPublishingLine, kPublishedLine,
                                                 kDeactivateLine}));
}

TEST_F(KelvaneTest, UpdateContextPublishesAtOnceOnTheCallersThreadWithoutLogging) {
  m_source->UpdateContext();  // before activation there is no publisher to call
  EXPECT_EQ(m_publisher.Count(), 0u);

  ASSERT_TRUE(Activate(m_ident));
  const std::size_t linesBefore = m_log.lines().size();
  std::set<int> numbers;
  constexpr std::size_t kCalls = 300;  // enough to see every number from 1 to 10
  for (std::size_t i = 1; i <= kCalls; ++i) {
    m_source->UpdateContext();
    ASSERT_EQ(m_publisher.Count(), i) << "UpdateContext returned before publishing";
  }
  for (const Publication& p : m_publisher.Publications()) {
    SCOPED_TRACE(p.item.value.c_str());
    EXPECT_EQ(p.thread, std::this_thread::get_id());
    EXPECT_EQ(p.ident, m_ident);
    EXPECT_EQ(p.item.dataSet, m_ident);
    expectDefaultsBesidesValue(p.item);
    const int n = numberIn(p.item.value.c_str(), kUpdateForm);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 10);
    numbers.insert(n);
  }
  EXPECT_EQ(numbers.size(), 10u);
  EXPECT_EQ(m_log.lines().size(), linesBefore);

  EXPECT_TRUE(Deactivate());
  // The host deletes the publisher now; a late UpdateContext must not reach it.
  m_source->UpdateContext();
  EXPECT_EQ(m_publisher.Count(), kCalls);
}

TEST_F(KelvaneTest, DeactivatingStopsTheThreadWithoutWaitingForTheInterval) {
  ASSERT_TRUE(Activate(m_ident));
  DataSetIdent other = m_ident;
  other.value[0] ^= 0xff;
  // A repeated activation replaces the running thread rather than adding one.
  ASSERT_TRUE(Activate(other));
  EXPECT_EQ(countThreads(), m_threadsBefore + 1);

  const auto before = Clock::now();
  EXPECT_TRUE(Deactivate());
  EXPECT_LT(secondsBetween(before, Clock::now()), 2.0);
  EXPECT_EQ(countThreads(), m_threadsBefore);
  EXPECT_EQ(m_publisher.Count(), 0u);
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
    ASSERT_TRUE(publisher.WaitFor(1, 20s));
    // The thread ends by itself once the event that stopped it returns.
    EXPECT_TRUE(waitFor([&] { return countThreads() == m_threadsBefore; }, 5000ms));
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
