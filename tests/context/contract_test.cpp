// The binary contract between a host and a separately built plug-in: every call
// through ISourceAccess, ISourcePublisher and ISourceEngineAccess lands in the
// operation of the same name, reference counts hold under concurrent use, and the
// last DropRef destroys the source inside the plug-in's own library.
#include <context/ISourceAccess.h>
#include <ruvo/SharedLibrary.h>
#include <vossel/Types.h>

#include <probe_source.h>
#include <support/recording_publisher.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ContextFramework;
using RuvoSharedLibrary::ISharedLibrary;
using tarnel::test::RecordingPublisher;

namespace {

// Stands for the host's engine access: records each call in order.
class RecordingEngineAccess : public ISourceEngineAccess {
 public:
  // The accessor given here is what GetAccessorInterface hands back; the test passes the address
  // of a local int, so the probe's UpdateContext report can be matched against that exact pointer.
  explicit RecordingEngineAccess(IAccessor* accessor) : m_accessor(accessor) {}

  bool RegisterIdentifier(const IdentifierInfo&, CFError**) override {
    calls.push_back("RegisterIdentifier");
    return true;
  }
  // Returns false while RegisterIdentifier returns true, so the two results differ; the recorded
  // entry carries the identifier the probe passed, such as "gone".
  bool DeregisterIdentifier(const String& identifier, CFError**) override {
    calls.push_back(std::string("DeregisterIdentifier ") + identifier.c_str());
    return false;
  }
  void NotifyIdentifierOnline(const String& identifier) override {
    calls.push_back(std::string("NotifyIdentifierOnline ") + identifier.c_str());
  }
  void NotifyIdentifierOffline(const String& identifier) override {
    calls.push_back(std::string("NotifyIdentifierOffline ") + identifier.c_str());
  }
  IAccessor* GetAccessorInterface(CFError**) override {
    calls.push_back("GetAccessorInterface");
    return m_accessor;
  }

  // Public so the test can compare the whole ordered sequence of calls at once.
  std::vector<std::string> calls;

 private:
  IAccessor* m_accessor;
};

// IAccessor is only a pointer type here: any distinct addresses will do.
IAccessor* fakeAccessor(int& storage) { return reinterpret_cast<IAccessor*>(&storage); }

// Sets each of the kSize bytes to 0xf0 plus its index; the test expects the probe to refuse
// DeactivateContext with DataSetIdent(), so this value must differ from the default one.
DataSetIdent testIdent() {
  DataSetIdent ident;
  for (unsigned i = 0; i < DataSetIdent::kSize; ++i) ident.value[i] = static_cast<unsigned char>(0xf0 + i);
  return ident;
}

class ProbePluginTest : public ::testing::Test {
 protected:
  // The plug-in is loaded with local symbols; a fatal assertion here stops SetUp, and gtest then
  // skips the test body.
  void SetUp() override {
    m_library.reset(ISharedLibrary::Load(PROBE_PLUGIN_PATH, false));
    ASSERT_NE(m_library, nullptr);
    // Each export is looked up by name and cast to the pointer type declared in probe_source.h; a
    // null result means the library lacks that export.
    m_create = reinterpret_cast<CreateSourceInstanceFn>(m_library->GetSymbol("CreateSourceInstance"));
    m_finalize = reinterpret_cast<FinalizeSourceFn>(m_library->GetSymbol("FinalizeSource"));
    m_stats = reinterpret_cast<ProbeGetStatsFn>(m_library->GetSymbol("ProbeGetStats"));
    ASSERT_NE(m_create, nullptr);
    ASSERT_NE(m_finalize, nullptr);
    ASSERT_NE(m_stats, nullptr);
  }

  // Copies the plug-in's counters into a zeroed struct; each call takes a fresh snapshot.
  ProbeStats stats() const {
    ProbeStats s{};
    m_stats(&s);
    return s;
  }

  // Makes the unique_ptr release the library through ISharedLibrary::Unload when the fixture is
  // destroyed, after the test body has finished.
  struct Unloader {
    void operator()(ISharedLibrary* library) const { ISharedLibrary::Unload(library); }
  };
  std::unique_ptr<ISharedLibrary, Unloader> m_library;
  CreateSourceInstanceFn m_create = nullptr;
  FinalizeSourceFn m_finalize = nullptr;
  ProbeGetStatsFn m_stats = nullptr;
};

TEST_F(ProbePluginTest, EveryCallLandsInTheOperationOfItsName) {
  int engineSlot = 0, publisherSlot = 0;
  RecordingEngineAccess engine(fakeAccessor(engineSlot));
  RecordingPublisher publisher(fakeAccessor(publisherSlot));
  CFError* error = nullptr;

  // A new source starts with one reference; AddRef and DropRef return the new count, so the counts
  // go 1 to 2 and back to 1.
  ISourceAccess* source = m_create(&engine, &error);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(source->AddRef(), 2);
  EXPECT_EQ(source->DropRef(), 1);

  SubscriptionTuplet tuplet;
  tuplet.identifier = "location";
  tuplet.options = "fine";
  tuplet.includeAllData = true;
  const DataSetIdent ident = testIdent();
  // The probe publishes one line per call it receives, through the publisher it was given here.
  ASSERT_TRUE(source->ActivateContext(tuplet, ident, &publisher, &error));
  source->UpdateContext();
  EXPECT_FALSE(source->DeactivateContext(DataSetIdent(), &error))
      << "the identifier did not arrive as the first argument";
  EXPECT_TRUE(source->DeactivateContext(ident, &error));
  EXPECT_EQ(error, nullptr);

  // The two pointers are the engineSlot and publisherSlot addresses behind the fake accessors,
  // printed with %p; the line must match the probe's text exactly.
  char update[200];
  std::snprintf(update, sizeof update, "UpdateContext 1 0 %p %p", static_cast<void*>(&engineSlot),
                static_cast<void*>(&publisherSlot));
  // Three publications: the refused DeactivateContext published nothing, since only one
  // DeactivateContext line is expected.
  const std::vector<std::string> want = {"ActivateContext location fine 1", update,
                                         "DeactivateContext"};
  const auto published = publisher.Publications();
  ASSERT_EQ(published.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(published[i].item.value.c_str(), want[i]);
    EXPECT_EQ(published[i].ident, ident);
    EXPECT_EQ(published[i].item.dataSet, ident);
  }
  // The identifiers "gone", "up" and "down" come from the probe; the order shows each engine slot
  // was reached by the operation of its own name.
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"RegisterIdentifier", "DeregisterIdentifier gone",
                                                    "NotifyIdentifierOnline up",
                                                    "NotifyIdentifierOffline down",
                                                    "GetAccessorInterface"}));

  // Finalizing does not destroy a live source: destroyed stays 0 until the source's own last
  // DropRef.
  EXPECT_EQ(m_finalize(), 1);
  EXPECT_EQ(stats().finalized, 1);
  EXPECT_EQ(stats().destroyed, 0);
  EXPECT_EQ(source->DropRef(), 0);
  const ProbeStats after = stats();
  EXPECT_EQ(after.constructed, 1);
  EXPECT_EQ(after.destroyed, 1) << "DropRef through ISourceAccess* did not run the plug-in's destructor";
  EXPECT_EQ(after.deallocated, 1) << "the memory did not go back through the plug-in's own delete";
}

// The source is created with no engine access and no error pointer; the refusal must still reach
// the caller through ActivateContext's error argument.
TEST_F(ProbePluginTest, RefusedActivationHandsItsErrorRecordToTheCaller) {
  RecordingPublisher publisher;
  ISourceAccess* source = m_create(nullptr, nullptr);
  ASSERT_NE(source, nullptr);
  SubscriptionTuplet tuplet;
  tuplet.identifier = kProbeRefuseIdentifier;
  CFError* error = nullptr;
  EXPECT_FALSE(source->ActivateContext(tuplet, testIdent(), &publisher, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->source, kProbeErrorSource);
  EXPECT_EQ(error->errCode, kProbeErrorCode);
  EXPECT_STREQ(error->message, kProbeErrorMessage);
  FreeError(error);  // made inside the plug-in, released here: one allocator for both
  EXPECT_EQ(publisher.Count(), 0u);
  EXPECT_EQ(source->DropRef(), 0);
}

// Each of the 8 threads does 20000 AddRef/DropRef pairs, then drops its own reference, so exactly
// one of those final drops should bring the count to 0.
TEST_F(ProbePluginTest, ConcurrentAddRefDropRefDestroysExactlyOnceByTheLastDecrement) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  ISourceAccess* source = m_create(nullptr, nullptr);
  ASSERT_NE(source, nullptr);
  // Every thread gets a reference of its own; then the creator lets go of its one.
  for (int t = 0; t < kThreads; ++t) ASSERT_EQ(source->AddRef(), t + 2);
  // After the creator lets go, the count is kThreads, one per thread.
  ASSERT_EQ(source->DropRef(), kThreads);

  // The threads spin until go is set, so their loops start together and overlap.
  std::atomic<bool> go{false};
  std::atomic<int> impossibleCounts{0};
  std::atomic<int> reachedZero{0};
  // Starts at -1, which means no thread reached zero.
  std::atomic<int> destroyedBeforeZero{-1};
  std::atomic<int> destroyedAfterZero{-1};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        // This thread's own reference keeps the count at 1 or more throughout.
        if (source->AddRef() < 2) ++impossibleCounts;
        if (source->DropRef() < 1) ++impossibleCounts;
      }
      // Read before this thread's last DropRef; for the thread that reaches zero it must still be
      // 0, which shows no earlier decrement destroyed the source.
      const int destroyedBefore = stats().destroyed;
      const int32_t last = source->DropRef();
      if (last < 0) ++impossibleCounts;
      if (last == 0) {
        ++reachedZero;
        destroyedBeforeZero = destroyedBefore;
        destroyedAfterZero = stats().destroyed;
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(impossibleCounts.load(), 0);
  EXPECT_EQ(reachedZero.load(), 1);
  EXPECT_EQ(destroyedBeforeZero.load(), 0);
  EXPECT_EQ(destroyedAfterZero.load(), 1) << "the caller that reached 0 did not destroy the object";
  const ProbeStats after = stats();
  EXPECT_EQ(after.destroyed, 1);
  EXPECT_EQ(after.deallocated, 1);
}

}  // namespace
