// Activation and deactivation driven from Java: the sample's whole life, every
// failure of either native with its log line and stored error, null arguments,
// and two activations of one plug-in path.
#include <gtest/gtest.h>
#include <host_test/HostTest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace host_test {
namespace {

namespace jvm = tarnel::test::jvm;

// These are the priorities passed to logged() and m_log.count() to pick error and debug lines.
constexpr int kError = 6;
constexpr int kDebug = 3;

class ActivationTest : public HostTest {};

TEST_F(ActivationTest, SampleLivesFromActivationToUnload) {
  Local<> received = target();
  // An empty option string gives the sample its default tuplet options.
  Local<> ident = activateOk(KELVANE_LIBRARY, "", received.get());
  ASSERT_TRUE(ident);
  const std::string id = identText(ident.get());
  EXPECT_EQ(id.size(), 16u);
  EXPECT_TRUE(isMapped(KELVANE_LIBRARY));

  // The sample publishes once per 5 s interval.
  ASSERT_TRUE(awaitCalls(received.get(), 2, 60000));
  Local<> errors = container();
  EXPECT_TRUE(deactivate(ident.get(), errors.get()));
  EXPECT_FALSE(storedError(errors.get()).present);
  EXPECT_FALSE(isMapped(KELVANE_LIBRARY));

  // The count is taken before the values are checked, so the comparison further down shows that
  // nothing arrived after deactivation.
  const int delivered = calls(received.get());
  // Each published value must be this exact JSON form, with randomNumber between 1 and 10.
  const std::regex form(R"(\{ "value": \[\{ "randomNumber": (\d+) \}\] \})");
  for (const std::string& value : values(received.get())) {
    SCOPED_TRACE(value);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(value, match, form));
    const int number = std::stoi(match[1]);
    EXPECT_GE(number, 1);
    EXPECT_LE(number, 10);
  }
  // These are counters kept by the Java target: data sets that did not match, and calls made on
  // the thread that created it.
  EXPECT_EQ(intOf(received.get(), "mismatchedDataSet"), 0);
  EXPECT_EQ(intOf(received.get(), "callsOnCreatorThread"), 0) << "items come from the sample's thread";
  // The target keeps one identifier string per delivery, and each must be this activation's.
  Local<jobjectArray> idents(env(), static_cast<jobjectArray>(
      jvm::callObject(env(), received.get(), "idents", "()[Ljava/lang/String;").release()));
  for (jsize i = 0; i < env()->GetArrayLength(idents.get()); ++i) {
    Local<jstring> each(env(), static_cast<jstring>(env()->GetObjectArrayElement(idents.get(), i)));
    EXPECT_EQ(jvm::toStdString(env(), each.get()), id);
  }

  // Deactivation joined the sample's thread and unloaded its code: nothing more
  // can arrive, however long one waited.
  EXPECT_EQ(calls(received.get()), delivered);

  for (const char* line : {"Activate Context - Init", "Creating source instance",
                           "Calling context source Activate context", "Deactivate Context - Init"}) {
    // Each step of one activation and deactivation is logged exactly once.
    EXPECT_EQ(logged("Tarnel", line, kDebug), 1) << line;
  }
  EXPECT_EQ(logged("SourceEngineAccess", "SourceEngineAccess::SourceEngineAccess - Creating new instance", kDebug), 1);
  EXPECT_EQ(logged("SourceEngineAccess", "SourceEngineAccess::~SourceEngineAccess - removing instance", kDebug), 1);
}

// Activation failures: what Java gets back, what is logged and stored, and that
// nothing stays loaded or alive afterwards.
TEST_F(ActivationTest, FailedActivationReportsAndLeavesNothingBehind) {
  // Names the one argument that a case passes as null.
  enum class Missing { None, Path, Target, Container };
  struct Case {
    const char* name;
    const char* path;
    Missing missing;
    const char* logLine;
    StoredError want;
    const char* pluginTag;  // the plug-in's own log tag, if it gets loaded
    bool sourceCreated;
  };
  // In "no container" the plug-in still fails and the line is still logged, but there is nowhere
  // to store an error, so the expected StoredError is empty.
  const Case cases[] = {
      {"no such file", "/nonexistent/libnothing.so", Missing::None, "Unable to load native library",
       {true, 1, 3, "Unable to load library"}, nullptr, false},
      {"no CreateSourceInstance", HOST_NO_CREATE_LIBRARY, Missing::None,
       "Unable to find CreateSourceInstance function",
       {true, 1, 3, "Unable to find CreateSourceInstance function in context source library"},
       "host_no_create", false},
      {"null source", HOST_CREATE_NULL_LIBRARY, Missing::None, "CreateSourceInstance returned NULL",
       {true, 7, 11, "no sensor for this source"}, "host_create_null", false},
      {"ActivateContext false", HOST_ACTIVATE_FAILS_LIBRARY, Missing::None,
       "ActivateContext returned False", {true, 5, 2, "activation refused by the source"},
       "host_activate_fails", true},
      {"ActivateContext false, no container", HOST_ACTIVATE_FAILS_LIBRARY, Missing::Container,
       "ActivateContext returned False", {}, "host_activate_fails", true},
      {"null library path", nullptr, Missing::Path, "Activate Context - library path is NULL",
       {true, 1, 3, "Missing argument: libraryPath"}, nullptr, false},
      {"null publish target", HOST_NO_FINALIZE_LIBRARY, Missing::Target,
       "Activate Context - publish target is NULL", {true, 1, 3, "Missing argument: publishTarget"},
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    Local<> errors = container();
    Local<> tup = tuplet("");
    Local<> receiver = target();
    Local<> ident = activate(c.path, tup.get(), c.missing == Missing::Target ? nullptr : receiver.get(),
                             c.missing == Missing::Container ? nullptr : errors.get());
    // Every case in this table returns a null identifier.
    EXPECT_FALSE(ident);
    EXPECT_EQ(logged("Tarnel", c.logLine, kError), 1);
    EXPECT_EQ(storedError(errors.get()), c.want);
    if (c.path) {
      EXPECT_FALSE(isMapped(c.path)) << "a failed activation unloads the plug-in";
    }
    // FinalizeSource never runs after a failed activation. "destroyed" appears only where
    // CreateSourceInstance returned a source.
    if (c.pluginTag) {
      EXPECT_EQ(logged(c.pluginTag, "FinalizeSource"), 0);
      EXPECT_EQ(logged(c.pluginTag, "destroyed"), c.sourceCreated ? 1 : 0);
    }
    // Every engine access made was released again.
    EXPECT_EQ(m_log.count(kDebug, "SourceEngineAccess", "SourceEngineAccess::SourceEngineAccess - Creating new instance"),
              m_log.count(kDebug, "SourceEngineAccess", "SourceEngineAccess::~SourceEngineAccess - removing instance"));
    // The publish target must receive no call from a failed activation.
    EXPECT_EQ(calls(receiver.get()), 0);
  }
}

TEST_F(ActivationTest, NullTupletActivatesWithDefaultTuplet) {
  Local<> receiver = target();
  Local<> errors = container();
  // A null tuplet still activates, and no error is stored.
  Local<> ident = activate(HOST_NO_FINALIZE_LIBRARY, nullptr, receiver.get(), errors.get());
  ASSERT_TRUE(ident);
  EXPECT_FALSE(storedError(errors.get()).present);
  EXPECT_TRUE(deactivate(ident.get(), errors.get()));
}

// Deactivation failures and the plug-in without FinalizeSource: the result, the
// log line, the stored error, and that the source is gone and unloaded anyway.
TEST_F(ActivationTest, DeactivationReportsAndAlwaysUnloads) {
  // Chooses what is passed to deactivate: a live identifier, one already deactivated, one never
  // handed out, or null.
  enum class Ident { Active, Twice, NeverActivated, Null };
  struct Case {
    const char* name;
    const char* path;
    Ident ident;
    bool want;
    const char* logLine;  // error, tag "Tarnel"; null: none
    StoredError error;
    const char* pluginTag;  // the plug-in's log tag, when its end is checked
    bool finalizes;         // it exports FinalizeSource
  };
  // "no FinalizeSource" deactivates with true but logs an error line and stores nothing. The other
  // cases return false and store an error.
  const Case cases[] = {
      {"DeactivateContext false", HOST_DEACTIVATE_FAILS_LIBRARY, Ident::Active, false, nullptr,
       {true, 6, 4, "source could not stop cleanly"}, "host_deactivate_fails", true},
      {"no FinalizeSource", HOST_NO_FINALIZE_LIBRARY, Ident::Active, true,
       "Unable to find FinalizeSource in Context source library", {}, "host_no_finalize", false},
      {"deactivated twice", HOST_THREADS_LIBRARY, Ident::Twice, false, "source was not activated",
       {true, 1, 3, "Context Source is not active"}, nullptr, true},
      {"never activated", nullptr, Ident::NeverActivated, false, "source was not activated",
       {true, 1, 3, "Context Source is not active"}, nullptr, true},
      {"null identifier", nullptr, Ident::Null, false, "source was not activated",
       {true, 1, 3, "Context Source is not active"}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Local<> receiver = target();
    Local<> ident;
    // Only cases with a path activate a real source; the rest deactivate without any activation.
    if (c.path) ident = activateOk(c.path, "", receiver.get());
    if (c.ident == Ident::NeverActivated) {
      // A Java DataSetIdent filled with sixteen bytes that no activation returned.
      ident = jvm::newObject(env(), "com/zelvo/context/service/DataSetIdent");
      jvm::setBytes(env(), ident.get(), "value",
                    std::vector<uint8_t>{'n', 'e', 'v', 'e', 'r', '-', 'a', 'c', 't', 'i', 'v',
                                         'a', 't', 'e', 'd', '!'});
    }
    // The first deactivation must succeed; the one checked below is the second.
    if (c.ident == Ident::Twice) {
      Local<> first = container();
      EXPECT_TRUE(deactivate(ident.get(), first.get()));
    }
    // Clearing the log limits the counts and the order to the deactivation under test.
    m_log.clear();
    Local<> errors = container();
    EXPECT_EQ(deactivate(c.ident == Ident::Null ? nullptr : ident.get(), errors.get()), c.want);
    if (c.logLine) {
      EXPECT_EQ(logged("Tarnel", c.logLine, kError), 1);
    } else {
      // When no error line is expected, the missing-FinalizeSource error must not appear.
      EXPECT_EQ(m_log.count(kError, "Tarnel", "Unable to find FinalizeSource in Context source library"), 0);
    }
    EXPECT_EQ(storedError(errors.get()), c.error);
    if (c.path) {
      EXPECT_FALSE(isMapped(c.path));
    }
    if (c.pluginTag) {
      // Stopped, finalised (when exported), engine access released, source
      // released: in that order, all before the unload.
      std::vector<std::string> order;
      // Only the plug-in's lines and the engine access lines are kept, in logged order.
      for (const tarnel::test::LogLine& line : m_log.lines()) {
        if (line.tag == c.pluginTag || line.tag == "SourceEngineAccess") order.push_back(line.text);
      }
      std::vector<std::string> want = {"DeactivateContext", "FinalizeSource",
                                       "SourceEngineAccess::~SourceEngineAccess - removing instance",
                                       "destroyed"};
      // Without an exported FinalizeSource, that step drops out of the expected order.
      if (!c.finalizes) want.erase(want.begin() + 1);
      EXPECT_EQ(order, want);
    }
  }
}

TEST_F(ActivationTest, TwoActivationsOfOnePathLiveApart) {
  Local<> first = target();
  Local<> second = target();
  Local<> firstIdent = activateOk(HOST_THREADS_LIBRARY, "interval_us=2000", first.get());
  Local<> secondIdent = activateOk(HOST_THREADS_LIBRARY, "interval_us=2000", second.get());
  ASSERT_TRUE(firstIdent && secondIdent);
  EXPECT_NE(identText(firstIdent.get()), identText(secondIdent.get()));
  // Each activation creates its own source instance, even from one path.
  EXPECT_EQ(logged("host_threads", "CreateSourceInstance"), 2);
  ASSERT_TRUE(awaitCalls(first.get(), 5, 30000));
  ASSERT_TRUE(awaitCalls(second.get(), 5, 30000));

  Local<> errors = container();
  EXPECT_TRUE(deactivate(firstIdent.get(), errors.get()));
  EXPECT_EQ(logged("host_threads", "FinalizeSource"), 1);
  // The library stays mapped because the second activation loaded it as well.
  EXPECT_TRUE(isMapped(HOST_THREADS_LIBRARY)) << "the second load keeps the library mapped";
  const int firstCalls = calls(first.get());
  const int secondCalls = calls(second.get());
  EXPECT_TRUE(awaitCalls(second.get(), secondCalls + 5, 30000)) << "the second source goes on publishing";
  // The first target must get no further calls once its source is deactivated.
  EXPECT_EQ(calls(first.get()), firstCalls);
  // The host's summary for the first identifier must count exactly the items the first target
  // received.
  EXPECT_EQ(summaryFor(identText(firstIdent.get())).published, firstCalls);

  EXPECT_TRUE(deactivate(secondIdent.get(), errors.get()));
  EXPECT_EQ(logged("host_threads", "FinalizeSource"), 2);
  // Only the second deactivation unmaps the library.
  EXPECT_FALSE(isMapped(HOST_THREADS_LIBRARY));
  EXPECT_FALSE(storedError(errors.get()).present);
}

}  // namespace
}  // namespace host_test
