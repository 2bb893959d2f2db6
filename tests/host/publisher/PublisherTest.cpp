// The publisher and the engine access as a source meets them: what a throwing
// target does to later publishes, publishing at length on a thread that stays
// attached, and the services lent to the source.
#include <gtest/gtest.h>
#include <host_test/HostTest.h>

#include <chrono>
#include <string>
#include <thread>

namespace host_test {
namespace {

namespace jvm = tarnel::test::jvm;

constexpr int kError = 6;

class PublisherTest : public HostTest {
 protected:
  // Waits until threads threads of host_threads logged that they published their count.
  bool awaitFinished(int threads, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (logged("host_threads", "finished") < threads) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Activates host_threads with options, lets it publish everything, deactivates,
  // and returns its summary; target is the receiver.
  PublishSummary publishAll(const std::string& options, int threads, jobject receiver,
                            std::chrono::seconds timeout = std::chrono::seconds(30)) {
    Local<> ident = activateOk(HOST_THREADS_LIBRARY, options.c_str(), receiver);
    if (!ident) return {};
    EXPECT_TRUE(awaitFinished(threads, timeout));
    Local<> errors = container();
    EXPECT_TRUE(deactivate(ident.get(), errors.get()));
    return summaryFor(identText(ident.get()));
  }
};

// A DeadObjectException switches the publisher off for good; any other exception
// is dropped and publishing goes on. Nothing stays pending, whether the
// publishing thread is attached by the host per call or stays attached.
TEST_F(PublisherTest, ThrowingTargetsAndLaterPublishes) {
  struct Case {
    const char* name;
    int throwEvery;
    int deadAtCall;
    const char* options;
    int threads;
    int wantCalls;
  };
  const Case cases[] = {
      {"dead at the first call", 0, 1, "count=20", 1, 1},
      {"dead at the fifth call", 0, 5, "count=20", 1, 5},
      {"dead, thread stays attached", 0, 3, "count=20 attach=1", 1, 3},
      {"other exception on every call", 1, 0, "count=20", 1, 20},
      {"other exception, thread stays attached", 1, 0, "count=20 attach=1", 1, 20},
      {"other exception, three threads", 2, 0, "count=20 threads=3", 3, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    Local<> receiver = target(c.throwEvery, c.deadAtCall);
    const PublishSummary summary = publishAll(c.options, c.threads, receiver.get());
    EXPECT_EQ(summary.published, 20L * c.threads);
    EXPECT_EQ(calls(receiver.get()), c.wantCalls) << "later publishes call no Java code once dead";
    EXPECT_EQ(summary.pending, 0) << "no exception is left pending";
    EXPECT_EQ(summary.stillAttached, 0) << "a thread the host attached is detached again";
  }
}

// Plug-ins write UTF-8. An item's text reaches Java as the same characters:
// supplementary ones (emoji) as surrogate pairs, not as the modified UTF-8
// JNI's NewStringUTF would take the bytes for, and every ill-formed part as one
// U+FFFD with the text around it intact.
TEST_F(PublisherTest, ItemTextArrivesInJavaAsItsUtf8Source) {
  struct Case {
    const char* what;
    const char* hex;  // the bytes the source publishes
    std::u16string want;
  };
  const Case cases[] = {
      {"emoji in JSON", "7b2276223a22f09f9880227d", u"{\"v\":\"\U0001F600\"}"},
      {"CJK and accents", "e4b8ade69687206361c3a9", u"\u4E2D\u6587 ca\u00E9"},
      {"invalid bytes", "61ff62c063", u"a\uFFFDb\uFFFDc"},
      {"truncated sequence inside", "61e282623f", u"a\uFFFDb?"},
      {"truncated at the end", "61f09f98", u"a\uFFFD"},
      {"overlong slash", "c0af", u"\uFFFD\uFFFD"},
      {"surrogate encoded in UTF-8", "eda0bdedb880", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_log.clear();
    Local<> receiver = target();
    const PublishSummary summary =
        publishAll(std::string("count=1 hex=") + c.hex, 1, receiver.get());
    EXPECT_EQ(summary.published, 1);
    Local<jobjectArray> array(env(), static_cast<jobjectArray>(
        jvm::callObject(env(), receiver.get(), "values", "()[Ljava/lang/String;").release()));
    ASSERT_TRUE(array);
    ASSERT_EQ(env()->GetArrayLength(array.get()), 1);
    Local<jstring> text(env(), static_cast<jstring>(env()->GetObjectArrayElement(array.get(), 0)));
    std::u16string got(static_cast<size_t>(env()->GetStringLength(text.get())), u'\0');
    env()->GetStringRegion(text.get(), 0, static_cast<jsize>(got.size()),
                           reinterpret_cast<jchar*>(got.data()));
    EXPECT_TRUE(got == c.want) << "got " << got.size() << " code units, want " << c.want.size();
  }
}

// 100,000 publishes on one thread that stays attached: each must give back every
// local reference it made (the VM's checker warns once a thread holds more than
// its planned capacity), also when the target throws.
TEST_F(PublisherTest, ManyPublishesOnAnAttachedThreadLeaveNoLocalReference) {
  for (int throwEvery : {0, 10}) {
    SCOPED_TRACE(throwEvery);
    m_log.clear();
    Local<> receiver = target(throwEvery, 0);
    const PublishSummary summary =
        publishAll("count=100000 attach=1", 1, receiver.get(), std::chrono::seconds(120));
    EXPECT_EQ(summary.published, 100000);
    EXPECT_EQ(calls(receiver.get()), 100000);
    EXPECT_EQ(summary.pending, 0);
  }
}

// What a source sees of the services lent to it: one accessor, reached from the
// publisher and from the engine access without a reference taken, and the four
// identifier services refused without touching the error pointer.
TEST_F(PublisherTest, LentServicesShareOneAccessorAndRefuseIdentifiers) {
  Local<> receiver = target();
  Local<> ident = activateOk(HOST_PROBE_LIBRARY, "", receiver.get());
  ASSERT_TRUE(ident);
  EXPECT_EQ(logged("host_probe",
                   "probe same=1 before=1 after=1 subscription=1 register=0 deregister=0 "
                   "untouched=1"),
            1)
      << "the probe's line was not as expected; see the log";
  // Each refused service logs its line once per call: Register and Deregister were
  // each called twice (with a held record and with null), the notifications once.
  EXPECT_EQ(logged("SourceEngineAccess", "RegisterIdentifier NOT SUPPORTED", kError), 2);
  EXPECT_EQ(logged("SourceEngineAccess", "DeregisterIdentifier NOT SUPPORTED", kError), 2);
  EXPECT_EQ(logged("SourceEngineAccess", "NotifyIdentifierOnline NOT SUPPORTED", kError), 1);
  EXPECT_EQ(logged("SourceEngineAccess", "NotifyIdentifierOffline NOT SUPPORTED", kError), 1);
  Local<> errors = container();
  EXPECT_TRUE(deactivate(ident.get(), errors.get()));
  EXPECT_FALSE(isMapped(HOST_PROBE_LIBRARY));
}

// A source that subscribes through the accessor it was lent: Java's deliveries
// reach its observer (which publishes them back), and deactivating it
// unregisters every listener it had.
TEST_F(PublisherTest, SubscribingSourceReceivesWhatJavaDeliversUntilDeactivated) {
  constexpr const char* kSubscriber = "com/zelvo/context/provider/cxx/cdf/NativeSubscriber";
  constexpr const char* kDeliverItem = "(Ljava/lang/String;Lcom/zelvo/context/service/Item;)I";
  const jint listenersBefore = jvm::callStaticInt(env(), kSubscriber, "count", "()I");
  Local<> receiver = target();
  Local<> errors = container();
  Local<> tup = tuplet("subscriptions=2", "test.subscribed");
  Local<> ident = activate(HOST_SUBSCRIBER_LIBRARY, tup.get(), receiver.get(), errors.get());
  ASSERT_TRUE(ident) << storedError(errors.get()).message;
  EXPECT_EQ(jvm::callStaticInt(env(), kSubscriber, "count", "()I"), listenersBefore + 2);

  Local<jstring> type = jvm::newString(env(), "test.subscribed");
  Local<> item = jvm::newObject(env(), "com/zelvo/context/service/Item");
  jvm::setString(env(), item.get(), "value", "{ \"served\": \"by java\" }");
  EXPECT_EQ(jvm::callStaticInt(env(), kSubscriber, "deliverItem", kDeliverItem, type.get(), item.get()), 2);
  EXPECT_EQ(values(receiver.get()),
            (std::vector<std::string>{"{ \"served\": \"by java\" }", "{ \"served\": \"by java\" }"}));
  EXPECT_EQ(intOf(receiver.get(), "mismatchedDataSet"), 0);

  Local<> state = jvm::newObject(env(), "com/zelvo/context/service/CFSubscriptionState");
  jvm::setString(env(), state.get(), "message", "warming up");
  EXPECT_EQ(jvm::callStaticInt(env(), kSubscriber, "deliverStatus",
                               "(Ljava/lang/String;Lcom/zelvo/context/service/DataSetIdent;"
                               "Lcom/zelvo/context/service/CFSubscriptionState;)I",
                               type.get(), ident.get(), state.get()),
            2);
  int statusLines = 0;
  for (const tarnel::test::LogLine& line : m_log.lines()) {
    if (line.tag == "host_subscriber" && line.text.ends_with(" warming up")) ++statusLines;
  }
  EXPECT_EQ(statusLines, 2);

  EXPECT_TRUE(deactivate(ident.get(), errors.get()));
  EXPECT_EQ(jvm::callStaticInt(env(), kSubscriber, "count", "()I"), listenersBefore);
  EXPECT_EQ(logged("host_subscriber", "status 2 2 All subscriptions were removed successfully."), 1);
  EXPECT_EQ(jvm::callStaticInt(env(), kSubscriber, "deliverItem", kDeliverItem, type.get(), item.get()), 0);
  EXPECT_EQ(calls(receiver.get()), 2);
  EXPECT_FALSE(isMapped(HOST_SUBSCRIBER_LIBRARY));
}

}  // namespace
}  // namespace host_test
