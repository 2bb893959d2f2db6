// What one misbehaving plug-in or publish target must not do to the host: a stop
// that is slow or never returns must not hold up other sources; a publish target
// that calls the host during a stop, or deactivates its own source from inside
// a publish, must get a clear answer instead of a deadlock or an abort; and a C++
// exception from any call into a plug-in must end as an error in the container.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <host_test/HostTest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace host_test {
namespace {

namespace jvm = tarnel::test::jvm;

constexpr int kError = 6;
constexpr const char* kHostCallClass = "com/zelvo/context/test/host/HostCall";
constexpr const char* kReentrantClass = "com/zelvo/context/test/host/ReentrantTarget";
// Far longer than any of these calls takes when nothing hangs.
constexpr long kHangMillis = 30000;
constexpr const char* kNotActive = "false 1 3 Context Source is not active";

class PluginFaultTest : public HostTest {
 protected:
  // A HostCall deactivating ident on a Java thread of its own.
  Local<> deactivateOnThread(jobject ident) {
    return jvm::callStaticObject(env(), kHostCallClass, "deactivate",
                                 "(Lcom/zelvo/context/service/DataSetIdent;)"
                                 "Lcom/zelvo/context/test/host/HostCall;",
                                 ident);
  }
  // A HostCall activating and at once deactivating path on a Java thread of its own.
  Local<> cycleOnThread(const char* path, const char* options) {
    Local<jstring> javaPath = jvm::newString(env(), path);
    Local<jstring> javaOptions = jvm::newString(env(), options);
    return jvm::callStaticObject(env(), kHostCallClass, "cycle",
                                 "(Ljava/lang/String;Ljava/lang/String;)"
                                 "Lcom/zelvo/context/test/host/HostCall;",
                                 javaPath.get(), javaOptions.get());
  }
  bool await(jobject call, long millis) {
    return jvm::callBoolean(env(), call, "await", "(J)Z", static_cast<jlong>(millis));
  }
  bool isDone(jobject call) { return jvm::callBoolean(env(), call, "isDone", "()Z"); }
  std::string outcome(jobject call) {
    Local<jstring> text(env(), static_cast<jstring>(
        jvm::callObject(env(), call, "outcome", "()Ljava/lang/String;").release()));
    return jvm::toStdString(env(), text.get());
  }

  // Waits until tag logged text, polling; false after timeoutMillis.
  bool awaitLogged(const char* tag, const char* text, long timeoutMillis) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (logged(tag, text) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Lets the blocked stops of host_slow_stop return, through the plug-in's
  // exported hook on the copy the host loaded.
  static void releaseBlockedStops() {
    void* handle = dlopen(HOST_SLOW_STOP_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "host_slow_stop is not loaded";
    auto release = reinterpret_cast<void (*)()>(dlsym(handle, "HostSlowStopRelease"));
    ASSERT_NE(release, nullptr);
    release();
    dlclose(handle);
  }

  std::vector<std::string> answers(jobject target) {
    Local<jobjectArray> array(env(), static_cast<jobjectArray>(
        jvm::callObject(env(), target, "answers", "()[Ljava/lang/String;").release()));
    std::vector<std::string> result;
    for (jsize i = 0; array && i < env()->GetArrayLength(array.get()); ++i) {
      Local<jstring> text(env(), static_cast<jstring>(env()->GetObjectArrayElement(array.get(), i)));
      result.push_back(jvm::toStdString(env(), text.get()));
    }
    return result;
  }
};

// While one source's stop sleeps or blocks, another source is activated and
// deactivated, and the stopping identifier is already unknown to a second
// deactivation. The stop itself still ends normally.
TEST_F(PluginFaultTest, SlowOrStuckStopHoldsUpNoOtherSource) {
  struct Case {
    const char* name;
    const char* options;
    bool blocks;
  };
  const Case cases[] = {{"stop sleeps 3 s", "sleep_ms=3000", false},
                        {"stop waits until released", "block=1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    Local<> receiver = target();
    Local<> slow = activateOk(HOST_SLOW_STOP_LIBRARY, c.options, receiver.get());
    ASSERT_TRUE(slow);
    Local<> stop = deactivateOnThread(slow.get());
    ASSERT_TRUE(awaitLogged("host_slow_stop", "stopping", kHangMillis));

    Local<> cycle = cycleOnThread(HOST_NO_FINALIZE_LIBRARY, "");
    const bool cycled = await(cycle.get(), kHangMillis);
    EXPECT_TRUE(cycled) << "another source's activation or deactivation waited for the stop";
    // Only a blocked stop is sure to be still running: a busy machine may take
    // longer over the cycle than the other stop sleeps.
    if (c.blocks) {
      EXPECT_FALSE(isDone(stop.get())) << "the other source had to wait until the stop was over";
    }
    EXPECT_EQ(outcome(cycle.get()), "no error / true no error");
    if (cycled) {
      Local<> errors = container();
      EXPECT_FALSE(deactivate(slow.get(), errors.get())) << "a source being stopped is not active";
      EXPECT_EQ(storedError(errors.get()), (StoredError{true, 1, 3, "Context Source is not active"}));
    }

    if (c.blocks) releaseBlockedStops();
    ASSERT_TRUE(await(stop.get(), kHangMillis));
    EXPECT_EQ(outcome(stop.get()), "true no error");
    EXPECT_EQ(logged("host_slow_stop", "destroyed"), 1);
    EXPECT_FALSE(isMapped(HOST_SLOW_STOP_LIBRARY));
    EXPECT_FALSE(isMapped(HOST_NO_FINALIZE_LIBRARY));
  }
}

// The source publishes while its stop waits for its thread, and the publish
// target calls deactivateContext right then: for an identifier never activated,
// and for its own source, which is being stopped. Both get "not active" at once.
TEST_F(PluginFaultTest, PublishTargetCallingTheHostDuringAStopGetsAnAnswer) {
  struct Case {
    const char* name;
    bool ownSource;
  };
  for (const Case& c : {Case{"unknown identifier", false}, Case{"its own source", true}}) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    Local<> reentrant = jvm::newObject(env(), kReentrantClass, "(ZIZ)V",
                                       static_cast<jboolean>(c.ownSource), static_cast<jint>(1), JNI_TRUE);
    Local<> ident = activateOk(HOST_SLOW_STOP_LIBRARY, "publish_on_stop=1", reentrant.get());
    ASSERT_TRUE(ident);
    Local<> stop = deactivateOnThread(ident.get());
    ASSERT_TRUE(await(stop.get(), kHangMillis)) << "the stop and the publish target wait for each other";
    EXPECT_EQ(outcome(stop.get()), "true no error");
    EXPECT_EQ(answers(reentrant.get()), std::vector<std::string>{kNotActive});
    EXPECT_FALSE(isMapped(HOST_SLOW_STOP_LIBRARY));
  }
}

// A publish target deactivating its own source from inside the publish: the
// source's stop would have to wait for the very thread that asks. The host
// refuses with an error and the source goes on; a later deactivation from
// another thread stops it. The test plug-in joins its threads without looking;
// the sample publishes from its timer thread.
TEST_F(PluginFaultTest, DeactivationFromTheSourcesOwnPublishIsRefused) {
  struct Case {
    const char* name;
    const char* path;
    const char* options;
  };
  const Case cases[] = {{"test plug-in", HOST_THREADS_LIBRARY, "interval_us=20000"},
                        {"sample", KELVANE_LIBRARY, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    Local<> reentrant = jvm::newObject(env(), kReentrantClass, "(ZIZ)V", JNI_TRUE, static_cast<jint>(1),
                                       JNI_FALSE);
    Local<> ident = activateOk(c.path, c.options, reentrant.get());
    ASSERT_TRUE(ident);
    jvm::callVoid(env(), reentrant.get(), "arm", "()V");
    // The sample's first item comes after its 5 s interval.
    ASSERT_TRUE(jvm::callBoolean(env(), reentrant.get(), "awaitAnswers", "(IJ)Z",
                                 static_cast<jint>(1), static_cast<jlong>(kHangMillis)));
    EXPECT_EQ(answers(reentrant.get()),
              std::vector<std::string>{
                  "false 1 3 Context Source cannot be deactivated from its own publish callback"});
    EXPECT_EQ(logged("Tarnel", "Deactivate Context - called from the source's own publish callback",
                     kError),
              1);
    EXPECT_TRUE(isMapped(c.path)) << "the refused source stays active";

    Local<> errors = container();
    EXPECT_TRUE(deactivate(ident.get(), errors.get()));
    EXPECT_FALSE(storedError(errors.get()).present);
    EXPECT_FALSE(isMapped(c.path));
  }
}

// A plug-in throwing from each call the host makes into it: the JVM goes on,
// the container holds the host's error (also over an error record the plug-in
// stored before throwing), nothing stays registered and the library is unloaded.
TEST_F(PluginFaultTest, ExceptionsFromAPluginEndAsErrors) {
  struct Case {
    const char* call;
    const char* path;
    const char* tag;
    bool activates;  // the throw comes at deactivation
    bool sourceMade;
  };
  const Case cases[] = {
      {"CreateSourceInstance", HOST_THROWS_CREATE_LIBRARY, "host_throws_create", false, false},
      {"ActivateContext", HOST_THROWS_ACTIVATE_LIBRARY, "host_throws_activate", false, true},
      {"DeactivateContext", HOST_THROWS_DEACTIVATE_LIBRARY, "host_throws_deactivate", true, true},
      {"FinalizeSource", HOST_THROWS_FINALIZE_LIBRARY, "host_throws_finalize", true, true},
      {"DropRef", HOST_THROWS_RELEASE_LIBRARY, "host_throws_release", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    m_log.clear();
    const StoredError want{true, 1, 3, std::string("Context source threw an exception in ") + c.call};
    Local<> receiver = target();
    Local<> errors = container();
    Local<> tup = tuplet("");
    Local<> ident = activate(c.path, tup.get(), receiver.get(), errors.get());
    if (c.activates) {
      ASSERT_TRUE(ident);
      EXPECT_FALSE(storedError(errors.get()).present);
      EXPECT_FALSE(deactivate(ident.get(), errors.get()));
      EXPECT_EQ(logged(c.tag, "FinalizeSource"), 1);
    } else {
      EXPECT_FALSE(ident);
      EXPECT_EQ(logged(c.tag, "FinalizeSource"), 0);
    }
    EXPECT_EQ(logged(c.tag, "throwing"), 1);
    EXPECT_EQ(logged("Tarnel", (std::string(c.call) + " threw an exception").c_str(), kError), 1);
    EXPECT_EQ(storedError(errors.get()), want);
    EXPECT_EQ(logged(c.tag, "destroyed"), c.sourceMade ? 1 : 0);
    EXPECT_EQ(m_log.count(3, "SourceEngineAccess", "SourceEngineAccess::SourceEngineAccess - Creating new instance"),
              m_log.count(3, "SourceEngineAccess", "SourceEngineAccess::~SourceEngineAccess - removing instance"));
    EXPECT_FALSE(isMapped(c.path));
    if (ident) {
      Local<> again = container();
      EXPECT_FALSE(deactivate(ident.get(), again.get())) << "nothing stays registered";
    }
  }
}

}  // namespace
}  // namespace host_test
