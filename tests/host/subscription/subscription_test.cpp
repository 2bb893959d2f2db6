// Subscriptions of a native observer to context served by Java, end to end inside a
// real VM under -Xcheck:jni: the host registers a NativeListener with the Java
// NativeSubscriber, Java threads deliver to it, and the natives reach the observer.
#include "jni/JNITypesConversion.h"
#include "subscription/ListenerCallbacks.h"
#include "subscription/ObserverHandles.h"
#include "subscription/Subscription.h"

#include <android/log.h>
#include <support/conversion_cache.h>
#include <support/free_error_spy.h>
#include <support/jvm.h>
#include <support/log_capture.h>
#include <support/values.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ContextFramework::CFError;
using ContextFramework::CFSubscriptionState;
using ContextFramework::DataSetIdent;
using ContextFramework::IItemObserver;
using ContextFramework::Item;
using ContextFramework::JNITypesConversion;
using ContextFramework::ObserverHandles;
using ContextFramework::Subscription;
using ContextFramework::SubscriptionTuplet;
using tarnel::test::LogCapture;
using namespace tarnel::test::jvm;
using tarnel::test::bytesOf;
using tarnel::test::expectSameItem;
using tarnel::test::sampleItem;

// Class that declares the callback natives. This suite registers the test binary's own
// implementations on it.
constexpr char kLayerAccess[] = "com/zelvo/context/provider/cxx/cdf/NativeLayerAccess";
// Java registry of listeners. Its count, listeners and unSubscribe give the test its view of what
// the host registered.
constexpr char kSubscriber[] = "com/zelvo/context/provider/cxx/cdf/NativeSubscriber";
// Test helper that invokes registered listeners from Java threads and returns how many calls it
// made.
constexpr char kDeliveries[] = "com/zelvo/context/test/Deliveries";
constexpr char kListenerSig[] = "Lcom/zelvo/context/sensing/ContextTypeListener;";
constexpr char kItemSig[] = "Lcom/zelvo/context/service/Item;";
constexpr char kIdentSig[] = "Lcom/zelvo/context/service/DataSetIdent;";
constexpr char kLocationSig[] = "Lcom/zelvo/context/service/LocationCoordinate;";
constexpr char kStateSig[] = "Lcom/zelvo/context/service/CFSubscriptionState;";
// The $ form is how JNI names a nested class; the two enum classes supply the action and status
// constants set on a state object.
constexpr char kActionClass[] = "com/zelvo/context/service/CFSubscriptionState$CFActionCode";
constexpr char kStatusClass[] = "com/zelvo/context/service/CFSubscriptionState$CFActionStatus";
constexpr char kActionSig[] = "Lcom/zelvo/context/service/CFSubscriptionState$CFActionCode;";
constexpr char kStatusSig[] = "Lcom/zelvo/context/service/CFSubscriptionState$CFActionStatus;";
// Message the observer receives in its status after RemoveAllItemObservers.
constexpr char kAllRemoved[] = "All subscriptions were removed successfully.";

// An observer as a source writes one: it guards its own state, since Java calls
// it from several threads at once.
class RecordingObserver : public IItemObserver {
 public:
  struct Status {
    DataSetIdent ident;
    int action;
    int status;
    std::string message;
  };

  void ItemReceived(const Item& item) override {
    // Counted before the keepItems check, so the count stays exact even when items are not stored.
    ++m_itemCount;
    // Any item arriving after close() counts as late. The burst test expects none.
    if (m_closed) ++m_lateCalls;
    // Skipping the lock and the copy keeps high-rate bursts from piling up stored items.
    if (!m_keepItems) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.push_back(item);
  }

  void SubscriptionStatus(const DataSetIdent& ident, const CFSubscriptionState& state) override {
    std::lock_guard<std::mutex> guard(m_lock);
    // The message is copied into a std::string, so the record outlives the state object passed to
    // the callback.
    m_statuses.push_back(Status{ident, state.action_code, state.status_code, state.message.c_str()});
  }

  // Returns a copy taken under the lock, so the caller can iterate while Java threads keep calling
  // in.
  std::vector<Item> items() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_items;
  }
  std::vector<Status> statuses() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_statuses;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.clear();
    m_statuses.clear();
  }
  long itemCount() const { return m_itemCount; }
  void keepItems(bool keep) { m_keepItems = keep; }
  // From now on any item is a call that should not have reached this observer.
  void close() { m_closed = true; }
  long lateCalls() const { return m_lateCalls; }

 private:
  std::mutex m_lock;
  std::vector<Item> m_items;
  std::vector<Status> m_statuses;
  std::atomic<long> m_itemCount{0};
  std::atomic<bool> m_keepItems{true};
  std::atomic<bool> m_closed{false};
  std::atomic<long> m_lateCalls{0};
};

// By default the tuplet asks for no extra data and carries empty options.
SubscriptionTuplet tupletFor(const char* contextType, bool includeAll = false,
                             const char* options = "") {
  SubscriptionTuplet tuplet;
  tuplet.identifier = contextType;
  tuplet.includeAllData = includeAll;
  tuplet.options = options;
  return tuplet;
}

// Identifiers in the order a test scripts them.
std::vector<std::string> g_script;
// Counts calls made to scriptedIdentifier. g_script must be non-empty, since the index is taken
// modulo its size.
std::size_t g_scriptNext = 0;
// Returns the next scripted string's bytes, cycling through the script; it serves as the
// Subscription's identifier generator.
std::vector<unsigned char> scriptedIdentifier() {
  const std::string& next = g_script[g_scriptNext++ % g_script.size()];
  return {next.begin(), next.end()};
}

class SubscriptionTest : public JvmTest {
 protected:
  // Runs once per suite. The conversion cache is filled first, because the natives and the helpers
  // below convert objects through it.
  static void SetUpTestSuite() {
    JNIEnv* mainEnv = tarnel::test::jvm::env();
    tarnel::test::ensureConversionCache(mainEnv);
    LocalFrame frame(mainEnv);
    // Binds the natives by address through RegisterNatives, so no library has to be loaded for
    // these tests.
    registerNatives(
        mainEnv, kLayerAccess,
        {{"itemReceived", "(ILcom/zelvo/context/service/Item;)V",
          reinterpret_cast<void*>(&Java_com_zelvo_context_provider_cxx_cdf_NativeLayerAccess_itemReceived)},
         {"subscriptionStatus",
          "(ILcom/zelvo/context/service/DataSetIdent;Lcom/zelvo/context/service/CFSubscriptionState;)V",
          reinterpret_cast<void*>(
              &Java_com_zelvo_context_provider_cxx_cdf_NativeLayerAccess_subscriptionStatus)}});
  }

  // Records the handle-table size and the Java listener count as baselines, then gives each test a
  // fresh Subscription.
  void SetUp() override {
    JvmTest::SetUp();
    m_handlesBefore = ObserverHandles::Instance().Size();
    m_listenersBefore = javaListenerCount();
    subscription = new Subscription(vm(), env());
  }

  void TearDown() override {
    // Dropped before the checks, so destroying the subscription must also unregister anything a
    // test left registered. The pointer is null when a test has already released it itself.
    if (subscription) subscription->DropRef();
    EXPECT_EQ(m_handlesBefore, ObserverHandles::Instance().Size());
    EXPECT_EQ(m_listenersBefore, javaListenerCount());
    JvmTest::TearDown();
  }

  // Everything a subscription leaves in the host and in Java is gone.
  void expectNothingLeft() {
    EXPECT_EQ(0u, subscription->EntryCount());
    // Compared with the baseline rather than zero, because the handle table is a process-wide
    // singleton.
    EXPECT_EQ(m_handlesBefore, ObserverHandles::Instance().Size());
    EXPECT_EQ(m_listenersBefore, javaListenerCount());
  }

  int javaListenerCount() { return callStaticInt(env(), kSubscriber, "count", "()I"); }

  // Each array element is wrapped in a Local, so every returned reference is deleted with the
  // vector.
  std::vector<Local<jobject>> javaListeners() {
    Local<jobject> array = callStaticObject(env(), kSubscriber, "listeners",
                                            "()[Lcom/zelvo/context/sensing/ContextTypeListener;");
    std::vector<Local<jobject>> result;
    const jsize length = env()->GetArrayLength(static_cast<jobjectArray>(array.get()));
    for (jsize i = 0; i < length; ++i) {
      result.emplace_back(env(),
                          env()->GetObjectArrayElement(static_cast<jobjectArray>(array.get()), i));
    }
    return result;
  }

  // Fails the test on a refused add or a filled error record, and returns the identifier written
  // for the source.
  DataSetIdent add(IItemObserver* observer, const SubscriptionTuplet& tuplet) {
    DataSetIdent ident;
    CFError* error = nullptr;
    EXPECT_TRUE(subscription->AddItemObserver(observer, tuplet, &ident, &error));
    EXPECT_EQ(nullptr, error);
    return ident;
  }

  // Create makes an empty Java Item, and Write copies the native fields into it; the returned
  // Local owns the reference.
  Local<jobject> javaItem(const Item& item) {
    jobject out = nullptr;
    JNITypesConversion::CreateJavaItem(env(), &out);
    JNITypesConversion::WriteJavaItem(env(), item, out);
    return Local<jobject>(env(), out);
  }

  Local<jobject> javaIdent(const DataSetIdent& ident) {
    jobject out = nullptr;
    JNITypesConversion::CreateJavaDataSetIdent(env(), &out);
    JNITypesConversion::WriteJavaDataSetIdent(env(), ident, out);
    return Local<jobject>(env(), out);
  }

  // A null action or status leaves its Local empty, so the field is set to Java null, which the
  // status cases rely on.
  Local<jobject> javaState(const char* action, const char* status, const char* message) {
    Local<jobject> state = newObject(env(), "com/zelvo/context/service/CFSubscriptionState");
    Local<jobject> actionConstant;
    Local<jobject> statusConstant;
    if (action) actionConstant = getStaticObject(env(), kActionClass, action, kActionSig);
    if (status) statusConstant = getStaticObject(env(), kStatusClass, status, kStatusSig);
    setObject(env(), state.get(), "action_code", kActionSig, actionConstant.get());
    setObject(env(), state.get(), "status_code", kStatusSig, statusConstant.get());
    setString(env(), state.get(), "message", message);
    return state;
  }

  // Delivers item to every listener of contextType from Java threads of their own.
  jlong deliverFromJavaThreads(const char* contextType, jobject item, int threads, int rounds) {
    Local<jstring> type = newString(env(), contextType);
    return callStaticLong(env(), kDeliveries, "itemFromThreads",
                          "(Ljava/lang/String;Lcom/zelvo/context/service/Item;II)J", type.get(),
                          item, threads, rounds);
  }

  Subscription* subscription = nullptr;
  LogCapture log;

 private:
  std::size_t m_handlesBefore = 0;
  int m_listenersBefore = 0;
};

TEST_F(SubscriptionTest, ObserverOnAnUnattachedThreadReceivesWhatJavaThreadsDeliver) {
  RecordingObserver observer;
  DataSetIdent ident;
  bool added = false;
  bool attachedBefore = true;
  bool attachedAfter = true;
  // A fresh native thread that starts unattached, so the add must attach it itself and detach it
  // again.
  std::thread([&] {
    attachedBefore = isAttached();
    CFError* error = nullptr;
    added = subscription->AddItemObserver(&observer, tupletFor("weather.now", true, "{\"n\":1}"),
                                          &ident, &error);
    attachedAfter = isAttached();
    // Any record left behind is freed, so a failure path here does not leak one.
    if (error) ContextFramework::FreeError(error);
  }).join();
  ASSERT_TRUE(added);
  EXPECT_FALSE(attachedBefore);
  EXPECT_FALSE(attachedAfter) << "the operation detaches the thread it attached";

  // What Java got: one listener, carrying the identifier handed to the source.
  std::vector<Local<jobject>> listeners = javaListeners();
  ASSERT_EQ(1u, listeners.size());
  Local<jobject> tuplet = callStaticObject(env(), kSubscriber, "tupletOf",
                                           "(Lcom/zelvo/context/sensing/ContextTypeListener;)"
                                           "Lcom/zelvo/context/service/SubscriptionTuplet;",
                                           listeners[0].get());
  EXPECT_EQ("weather.now", getString(env(), tuplet.get(), "identifier"));
  EXPECT_EQ("{\"n\":1}", getString(env(), tuplet.get(), "options"));
  EXPECT_TRUE(getBoolean(env(), tuplet.get(), "includeAllData"));
  Local<jobject> listenerIdent = callObject(env(), listeners[0].get(), "getIdent",
                                            "()Lcom/zelvo/context/service/DataSetIdent;");
  // The identifier Java holds must match, byte for byte, the one handed to the source.
  EXPECT_EQ(bytesOf(ident), getBytes(env(), listenerIdent.get(), "value"));
  // Java receives a non-zero int handle that names the observer, not a pointer.
  EXPECT_NE(0, callInt(env(), listeners[0].get(), "getObserver", "()I"));

  // Items, also one whose referenceLocation is null.
  struct ItemCase {
    const char* name;
    bool nullLocation;
  };
  for (const ItemCase& c : {ItemCase{"complete item", false}, ItemCase{"null location", true}}) {
    SCOPED_TRACE(c.name);
    observer.clear();
    const Item sent = sampleItem();
    Local<jobject> item = javaItem(sent);
    if (c.nullLocation) setObject(env(), item.get(), "referenceLocation", kLocationSig, nullptr);
    // One listener reached by 3 threads × 4 rounds gives 12 deliveries, each stored by the
    // observer.
    EXPECT_EQ(12, deliverFromJavaThreads("weather.now", item.get(), 3, 4));
    const std::vector<Item> received = observer.items();
    ASSERT_EQ(12u, received.size());
    Item want = sent;
    // A null referenceLocation arrives as a default-constructed one, so the expectation is reset
    // to that.
    if (c.nullLocation) want.referenceLocation = Item().referenceLocation;
    for (const Item& got : received) expectSameItem(want, got);
  }

  // Status changes.
  struct StatusCase {
    const char* name;
    const char* action;
    const char* status;
    int wantAction;
    int wantStatus;
  };
  // Each case pairs the constants set on the Java state with the integers the observer must see.
  // Per these cases, a null action comes through as 4 and a null status as 11.
  const StatusCase statuses[] = {
      {"ordinals 2 and 2", "UNSUBSCRIBE_ALL", "SUCCESS", 2, 2},
      {"null action gives 4 and 11", nullptr, "SUCCESS", 4, 11},
      {"null status alone gives the action and 11", "UPDATE", nullptr, 3, 11},
  };
  for (const StatusCase& c : statuses) {
    SCOPED_TRACE(c.name);
    observer.clear();
    Local<jobject> state = javaState(c.action, c.status, c.name);
    Local<jobject> javaId = javaIdent(ident);
    Local<jstring> type = newString(env(), "weather.now");
    // Exactly one listener of this context type is reached, so the helper reports 1.
    EXPECT_EQ(1, callStaticInt(env(), kDeliveries, "statusFromThread",
                               "(Ljava/lang/String;Lcom/zelvo/context/service/DataSetIdent;"
                               "Lcom/zelvo/context/service/CFSubscriptionState;)I",
                               type.get(), javaId.get(), state.get()));
    const auto got = observer.statuses();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(bytesOf(ident), bytesOf(got[0].ident));
    EXPECT_EQ(c.wantAction, got[0].action);
    EXPECT_EQ(c.wantStatus, got[0].status);
    // The case name doubles as the state's message, so this checks that the text passes through
    // unchanged.
    EXPECT_EQ(c.name, got[0].message);
  }
  EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG, "Tarnel", "itemReceived - Init"));
  EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG, "Tarnel", "subscriptionStatus - Init"));
}

// An observer is plug-in code: what it throws stops in the callback native with
// an error line, and the observer keeps getting what Java delivers.
TEST_F(SubscriptionTest, ObserverExceptionsStopInTheCallback) {
  // Records first and then throws, so the counts show whether every call reached the observer
  // despite the previous call's throw.
  class ThrowingObserver : public RecordingObserver {
   public:
    void ItemReceived(const Item& item) override {
      RecordingObserver::ItemReceived(item);
      throw std::runtime_error("observer failure");
    }
    void SubscriptionStatus(const DataSetIdent& ident, const CFSubscriptionState& state) override {
      RecordingObserver::SubscriptionStatus(ident, state);
      throw 7;  // not a std::exception
    }
  };
  ThrowingObserver observer;
  const DataSetIdent ident = add(&observer, tupletFor("weather.now"));
  Local<jobject> item = javaItem(sampleItem());
  // 2 threads × 2 rounds give 4 calls. Each throws, yet all 4 arrive, so a throw does not stop
  // later deliveries.
  EXPECT_EQ(4, deliverFromJavaThreads("weather.now", item.get(), 2, 2));
  EXPECT_EQ(4, observer.itemCount());
  // One error line per caught exception, whether or not it derives from std::exception.
  EXPECT_EQ(4, log.count(ANDROID_LOG_ERROR, "Tarnel", "itemReceived - observer threw an exception"));

  Local<jobject> state = javaState("UPDATE", "SUCCESS", "after a throw");
  Local<jobject> javaId = javaIdent(ident);
  Local<jstring> type = newString(env(), "weather.now");
  // A second round shows that a status still arrives after the previous callback threw.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(1, callStaticInt(env(), kDeliveries, "statusFromThread",
                               "(Ljava/lang/String;Lcom/zelvo/context/service/DataSetIdent;"
                               "Lcom/zelvo/context/service/CFSubscriptionState;)I",
                               type.get(), javaId.get(), state.get()));
  }
  EXPECT_EQ(2u, observer.statuses().size());
  EXPECT_EQ(2, log.count(ANDROID_LOG_ERROR, "Tarnel", "subscriptionStatus - observer threw an exception"));
}

TEST_F(SubscriptionTest, AddLogsItsProgress) {
  RecordingObserver observer;
  add(&observer, tupletFor("steps"));
  for (const char* line : {"AddItemObserver - subscribing to Context SDK",
                           "AddItemObserver Creating listener",
                           "AddItemObserver Subscribing to Context SDK"}) {
    EXPECT_EQ(1, log.count(ANDROID_LOG_DEBUG, "Subscription", line)) << line;
  }
}

TEST_F(SubscriptionTest, SameObserverAndTupletTwiceGiveTwoSubscriptions) {
  RecordingObserver observer;
  const DataSetIdent first = add(&observer, tupletFor("noise"));
  const DataSetIdent second = add(&observer, tupletFor("noise"));
  // The observer and tuplet are the same, yet each add generates its own identifier.
  EXPECT_NE(bytesOf(first), bytesOf(second));
  EXPECT_EQ(2u, subscription->EntryCount());

  std::vector<Local<jobject>> listeners = javaListeners();
  ASSERT_EQ(2u, listeners.size());
  std::vector<std::vector<uint8_t>> idents;
  std::vector<jint> handles;
  for (const auto& listener : listeners) {
    Local<jobject> id = callObject(env(), listener.get(), "getIdent",
                                   "()Lcom/zelvo/context/service/DataSetIdent;");
    idents.push_back(getBytes(env(), id.get(), "value"));
    handles.push_back(callInt(env(), listener.get(), "getObserver", "()I"));
  }
  // Each listener carries its own handle, even though both name the same observer.
  EXPECT_NE(handles[0], handles[1]);
  // The order of the listeners in Java's array is not fixed, so either pairing is accepted.
  EXPECT_TRUE((idents == std::vector<std::vector<uint8_t>>{bytesOf(first), bytesOf(second)}) ||
              (idents == std::vector<std::vector<uint8_t>>{bytesOf(second), bytesOf(first)}));

  // Each listener reaches the observer; every delivery arrives once per listener.
  Local<jobject> item = javaItem(sampleItem());
  // One delivery reaches both listeners, so the observer is called twice.
  EXPECT_EQ(2, deliverFromJavaThreads("noise", item.get(), 1, 1));
  EXPECT_EQ(2, observer.itemCount());
}

TEST_F(SubscriptionTest, AGeneratedIdentifierAlreadyInUseIsDiscarded) {
  // Replaces SetUp's subscription with one that draws its identifiers from the script.
  subscription->DropRef();
  // The second add first draws the duplicate "A…", which is discarded, then "B…". That makes three
  // draws in all, as the check on g_scriptNext shows.
  g_script = {"AAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBB"};
  g_scriptNext = 0;
  subscription = new Subscription(vm(), env(), &scriptedIdentifier);
  RecordingObserver observer;
  const DataSetIdent first = add(&observer, tupletFor("light"));
  const DataSetIdent second = add(&observer, tupletFor("light"));
  EXPECT_EQ(3u, g_scriptNext);
  const std::string a = g_script[0];
  const std::string b = g_script[2];
  EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.end()), bytesOf(first));
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), bytesOf(second));
  // Only two listeners exist, so the duplicate was rejected before any registration with Java.
  EXPECT_EQ(2, javaListenerCount()) << "the discarded identifier never reached Java";
}

TEST_F(SubscriptionTest, RemoveEndsTheSubscriptionOnce) {
  RecordingObserver observer;
  const DataSetIdent ident = add(&observer, tupletFor("motion"));
  std::vector<Local<jobject>> listeners = javaListeners();
  ASSERT_EQ(1u, listeners.size());

  // A filled error pointer refuses the call and changes nothing.
  CFError* held = nullptr;
  // A non-null error record passed in makes the call refuse at once: the record is left as it was
  // and the entry stays.
  ContextFramework::SetError(&held, 9, 9, "earlier");
  CFError* error = held;
  EXPECT_FALSE(subscription->RemoveItemObserver(&observer, ident, &error));
  EXPECT_EQ(held, error);
  EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Subscription", "Invalid argument error is not clean"));
  EXPECT_EQ(1u, subscription->EntryCount());
  // The refused call did not take over the record, so the test frees it.
  ContextFramework::FreeError(held);

  error = nullptr;
  EXPECT_TRUE(subscription->RemoveItemObserver(&observer, ident, &error));
  EXPECT_EQ(nullptr, error);
  expectNothingLeft();

  // Again: unknown now.
  EXPECT_FALSE(subscription->RemoveItemObserver(&observer, ident, &error));
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(1, error->source);
  EXPECT_EQ(3, error->errCode);
  EXPECT_STREQ("Unknown DataSetIdent", error->message);
  ContextFramework::FreeError(error);
  EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Subscription",
                         "No Active subscription with the given dataSetIdent found"));
  // With a null error pointer, the same failure only returns false.
  EXPECT_FALSE(subscription->RemoveItemObserver(&observer, ident, nullptr));

  // The listener Java may still hold reaches no observer any more.
  Local<jobject> item = javaItem(sampleItem());
  // The listener is called directly. Its handle was removed, so the native logs and the observer
  // sees nothing.
  callVoid(env(), listeners[0].get(), "onContextItem", "(Lcom/zelvo/context/service/Item;)V",
           item.get());
  EXPECT_EQ(0, observer.itemCount());
  EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Tarnel", "itemReceived - no observer for this handle"));
}

TEST_F(SubscriptionTest, RemoveStillEndsTheEntryWhenJavaRefusesUnsubscribe) {
  RecordingObserver observer;
  const DataSetIdent ident = add(&observer, tupletFor("motion"));
  std::vector<Local<jobject>> listeners = javaListeners();
  ASSERT_EQ(1u, listeners.size());
  // Someone unregistered the listener behind the host's back: Java's unSubscribe throws.
  callStaticVoid(env(), kSubscriber, "unSubscribe", "(Lcom/zelvo/context/sensing/ContextTypeListener;)V",
                 listeners[0].get());

  CFError* error = nullptr;
  // Removal still succeeds with no error record: the Java failure is logged, the exception is not
  // left pending, and the entry and handle are freed.
  EXPECT_TRUE(subscription->RemoveItemObserver(&observer, ident, &error));
  EXPECT_EQ(nullptr, error);
  EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Subscription", "RemoveItemObserver - unSubscribe failed"));
  expectNothingLeft();
}

TEST_F(SubscriptionTest, AddRefusalsAndFailuresLeaveNothingBehind) {
  RecordingObserver observer;
  struct Case {
    const char* name;
    IItemObserver* observer;
    const char* contextType;
    bool errorFilled;
    const char* wantError;  // null: no record expected
    const char* wantLog;
  };
  // Three ways to fail. A filled pointer keeps the held record and adds none. An empty context
  // type is refused by Java. A null observer is refused before any Java call.
  const Case cases[] = {
      {"filled error pointer", &observer, "steps", true, nullptr,
       "Invalid argument error is not clean"},
      {"Java refuses the subscription", &observer, "", false,
       "AddItemObserver - NativeSubscriber.subscribe failed",
       "AddItemObserver - NativeSubscriber.subscribe failed"},
      {"no observer", nullptr, "steps", false, "AddItemObserver - observer and ident are required",
       "AddItemObserver - observer and ident are required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    CFError* held = nullptr;
    if (c.errorFilled) ContextFramework::SetError(&held, 5, 5, "held");
    CFError* error = held;
    DataSetIdent ident;
    // Prefilling the identifier with 0x77 makes any write to it visible, and none of these
    // failures may write one.
    std::memset(ident.value, 0x77, sizeof ident.value);
    EXPECT_FALSE(subscription->AddItemObserver(c.observer, tupletFor(c.contextType), &ident, &error));
    EXPECT_EQ(std::vector<uint8_t>(16, 0x77), bytesOf(ident)) << "ident written";
    if (c.wantError) {
      ASSERT_NE(nullptr, error);
      EXPECT_EQ(1, error->source);
      EXPECT_EQ(3, error->errCode);
      EXPECT_STREQ(c.wantError, error->message);
    } else {
      EXPECT_EQ(held, error);
    }
    // The pointer holds either the held record or the new one, so exactly one record is freed
    // either way.
    ContextFramework::FreeError(error);
    EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Subscription", c.wantLog));
    // No Java exception may be left pending on the calling thread's environment, including after
    // Java's refusal.
    EXPECT_FALSE(env()->ExceptionCheck());
    expectNothingLeft();
  }
  // Without an error pointer the failure is only logged.
  DataSetIdent ident;
  // Java refuses the empty context type again; without an error pointer nothing is returned, yet
  // everything is still cleaned up.
  EXPECT_FALSE(subscription->AddItemObserver(&observer, tupletFor(""), &ident, nullptr));
  expectNothingLeft();
}

TEST_F(SubscriptionTest, RemoveAllEndsOnlyThatObserversSubscriptions) {
  RecordingObserver mine;
  RecordingObserver other;
  RecordingObserver none;
  add(&mine, tupletFor("a"));
  add(&mine, tupletFor("b"));
  const DataSetIdent kept = add(&other, tupletFor("a"));
  // Baseline for the error-freeing counter. A successful RemoveAll must free no error record.
  const std::size_t freedBefore = tarnel::test::freedErrorCount();

  CFError* error = nullptr;
  EXPECT_TRUE(subscription->RemoveAllItemObservers(&mine, &error));
  EXPECT_EQ(nullptr, error);
  EXPECT_EQ(1u, subscription->EntryCount());
  EXPECT_EQ(1, javaListenerCount());
  EXPECT_EQ(freedBefore, tarnel::test::freedErrorCount());
  const auto statuses = mine.statuses();
  ASSERT_EQ(1u, statuses.size());
  // The status carries a default identifier with action 2 and status 2, the same numbers the
  // UNSUBSCRIBE_ALL/SUCCESS status case produces.
  EXPECT_EQ(bytesOf(DataSetIdent()), bytesOf(statuses[0].ident));
  EXPECT_EQ(2, statuses[0].action);
  EXPECT_EQ(2, statuses[0].status);
  EXPECT_EQ(kAllRemoved, statuses[0].message);
  // The other observer's subscription is untouched, and it is not told anything.
  EXPECT_TRUE(other.statuses().empty());
  EXPECT_EQ(1, log.count(ANDROID_LOG_DEBUG, "Subscription",
                         "RemoveAllItemObserver - - unsubscribing All from Context SDK"));

  // An observer without subscriptions is still told, once.
  EXPECT_TRUE(subscription->RemoveAllItemObservers(&none, nullptr));
  ASSERT_EQ(1u, none.statuses().size());
  EXPECT_EQ(kAllRemoved, none.statuses()[0].message);

  // A filled error pointer refuses the call: nothing removed, nobody told.
  CFError* held = nullptr;
  ContextFramework::SetError(&held, 1, 1, "held");
  error = held;
  EXPECT_FALSE(subscription->RemoveAllItemObservers(&other, &error));
  EXPECT_EQ(held, error);
  EXPECT_TRUE(other.statuses().empty());
  ContextFramework::FreeError(held);

  // Removes the remaining entry so the baselines hold again.
  EXPECT_TRUE(subscription->RemoveItemObserver(&other, kept, nullptr));
  expectNothingLeft();
}

TEST_F(SubscriptionTest, DestroyingTheSubscriptionUnregistersWhatIsLeft) {
  RecordingObserver observer;
  add(&observer, tupletFor("a"));
  add(&observer, tupletFor("b"));
  std::vector<Local<jobject>> listeners = javaListeners();
  ASSERT_EQ(2u, listeners.size());

  // The last reference goes on a thread that was never attached.
  Subscription* last = std::exchange(subscription, nullptr);
  // The last release happens on a never-attached thread, so the destructor has to attach in order
  // to unregister the two listeners.
  std::thread([last] { last->DropRef(); }).join();
  EXPECT_EQ(1, log.count(ANDROID_LOG_DEBUG, "Subscription",
                         "Subscription::~Subscription - removing instance"));

  Local<jobject> item = javaItem(sampleItem());
  for (const auto& listener : listeners) {
    callVoid(env(), listener.get(), "onContextItem", "(Lcom/zelvo/context/service/Item;)V",
             item.get());
  }
  // Neither old listener reaches the observer any more, because both handles went with the
  // subscription.
  EXPECT_EQ(0, observer.itemCount());
  // TearDown checks that no handle and no Java registration is left.
}

TEST_F(SubscriptionTest, CallbacksWithoutALiveHandleReachNoObserver) {
  RecordingObserver observer;
  const DataSetIdent ident = add(&observer, tupletFor("a"));
  std::vector<Local<jobject>> listeners = javaListeners();
  // The handle is read before removal, so the loop below can replay a handle that once named an
  // observer.
  const jint removed = callInt(env(), listeners[0].get(), "getObserver", "()I");
  ASSERT_TRUE(subscription->RemoveItemObserver(&observer, ident, nullptr));

  Local<jobject> item = javaItem(sampleItem());
  Local<jobject> javaId = javaIdent(ident);
  Local<jobject> state = javaState("UPDATE", "SUCCESS", "m");
  // Handle 0, the removed handle, one far beyond it and a negative value must each be refused by
  // both natives.
  for (jint handle : {0, removed, removed + 100000, -1}) {
    SCOPED_TRACE(handle);
    log.clear();
    callStaticVoid(env(), kLayerAccess, "itemReceived", "(ILcom/zelvo/context/service/Item;)V",
                   handle, item.get());
    callStaticVoid(env(), kLayerAccess, "subscriptionStatus",
                   "(ILcom/zelvo/context/service/DataSetIdent;Lcom/zelvo/context/service/"
                   "CFSubscriptionState;)V",
                   handle, javaId.get(), state.get());
    EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Tarnel", "itemReceived - no observer for this handle"));
    EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Tarnel",
                           "subscriptionStatus - no observer for this handle"));
  }
  EXPECT_EQ(0, observer.itemCount());
  EXPECT_TRUE(observer.statuses().empty());
}

// Java threads keep calling a listener while the source removes its subscription.
// Once every thread has completed a call that began after the removal returned,
// no call may reach the observer any more.
TEST_F(SubscriptionTest, ABurstRacingARemovalNeverReachesTheRemovedObserver) {
  constexpr int kThreads = 4;
  RecordingObserver observer;
  // Items are not stored during the burst, which only needs the counters.
  observer.keepItems(false);
  RecordingObserver bystander;  // another subscription that stays
  bystander.keepItems(false);
  const DataSetIdent ident = add(&observer, tupletFor("burst"));
  add(&bystander, tupletFor("burst"));
  Local<jobject> target;
  // The order of Java's listeners is not fixed, so the target is found by comparing identifier
  // bytes.
  for (auto& listener : javaListeners()) {
    Local<jobject> id = callObject(env(), listener.get(), "getIdent",
                                   "()Lcom/zelvo/context/service/DataSetIdent;");
    if (getBytes(env(), id.get(), "value") == bytesOf(ident)) target = std::move(listener);
  }
  ASSERT_TRUE(target);
  Local<jobject> item = javaItem(sampleItem());
  // Starts kThreads Java threads that call the target listener repeatedly until stop; completed
  // reports each thread's number of finished calls.
  Local<jobject> burst = callStaticObject(
      env(), kDeliveries, "burst",
      "(Lcom/zelvo/context/sensing/ContextTypeListener;Lcom/zelvo/context/service/Item;I)"
      "Lcom/zelvo/context/test/Deliveries;",
      target.get(), item.get(), kThreads);
  ASSERT_TRUE(burst);
  log.clear();

  auto completed = [&] {
    Local<jobject> counts = callObject(env(), burst.get(), "completed", "()[J");
    std::vector<jlong> result(kThreads);
    env()->GetLongArrayRegion(static_cast<jlongArray>(counts.get()), 0, kThreads, result.data());
    return result;
  };
  // Polls every millisecond for up to 20 seconds and returns the final check, so a timeout shows
  // up as false.
  auto waitUntil = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  // Makes sure the burst is flowing through the observer before the removal races it.
  EXPECT_TRUE(waitUntil([&] { return observer.itemCount() > 200; }));

  ASSERT_TRUE(subscription->RemoveItemObserver(&observer, ident, nullptr));
  const std::vector<jlong> atRemoval = completed();
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<jlong> now = completed();
    for (int t = 0; t < kThreads; ++t) {
      // If a thread had finished c calls at removal, call c+1 may have begun before removal
      // returned. Call c+2 began only after c+1 finished, which is after the snapshot. Once every
      // thread reaches c+2, no call that started before the removal can still be in flight.
      if (now[t] < atRemoval[t] + 2) return false;
    }
    return true;
  }));
  // Only from here on is an arriving item a violation, so calls still in flight at removal are not
  // counted.
  observer.close();
  // Let the burst go on against the removed handle for a while.
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<jlong> now = completed();
    for (int t = 0; t < kThreads; ++t) {
      // 500 further calls per thread give the removed handle plenty of chances to be hit.
      if (now[t] < atRemoval[t] + 500) return false;
    }
    return true;
  }));
  // The burst is stopped before the final counts are read.
  callVoid(env(), burst.get(), "stop", "()V");
  EXPECT_EQ(0, observer.lateCalls());
  // Shows that the burst really ran against the removed handle, rather than stopping early.
  EXPECT_GT(log.count(ANDROID_LOG_ERROR, "Tarnel", "itemReceived - no observer for this handle"), 0);
  // The bystander shares the context type, but the burst calls only the target listener directly.
  EXPECT_EQ(0, bystander.itemCount()) << "the burst targets one listener only";
}

// Subscribe and unsubscribe on one attached native thread, thousands of times: no
// local reference piles up (-Xcheck:jni would warn), and afterwards no entry, no
// handle, no Java registration and no global reference to a listener remains
// (every listener becomes collectable).
TEST_F(SubscriptionTest, ManyCyclesLeaveNothingBehind) {
  constexpr int kCycles = 2000;
  RecordingObserver observer;
  std::vector<jweak> listeners;
  bool allRemoved = true;
  std::thread([&] {
    // Attaches the thread for the whole loop, so local references made by Add and Remove are not
    // released by any detach between cycles.
    AttachedThread thread;
    JNIEnv* threadEnv = thread.env();
    for (int i = 0; i < kCycles; ++i) {
      DataSetIdent ident;
      if (!subscription->AddItemObserver(&observer, tupletFor("cycle"), &ident, nullptr)) {
        allRemoved = false;
        break;
      }
      {
        // Frees this cycle's array and listener references; only the weak global reference
        // survives the cycle.
        LocalFrame frame(threadEnv, 8);
        Local<jobject> array = callStaticObject(
            threadEnv, kSubscriber, "listeners", "()[Lcom/zelvo/context/sensing/ContextTypeListener;");
        // Index 0 is the subscription added in this cycle, the only one live at that moment.
        Local<jobject> listener(
            threadEnv,
            threadEnv->GetObjectArrayElement(static_cast<jobjectArray>(array.get()), 0));
        // A weak reference does not keep the listener alive, so its later collection shows that
        // the host kept no global reference.
        listeners.push_back(threadEnv->NewWeakGlobalRef(listener.get()));
      }
      if (!subscription->RemoveItemObserver(&observer, ident, nullptr)) allRemoved = false;
    }
  }).join();
  EXPECT_TRUE(allRemoved);
  ASSERT_EQ(static_cast<std::size_t>(kCycles), listeners.size());
  expectNothingLeft();

  auto liveListeners = [&] {
    int live = 0;
    for (jweak weak : listeners) {
      // A weak reference compares equal to null once its object has been collected.
      if (!env()->IsSameObject(weak, nullptr)) ++live;
    }
    return live;
  };
  // System.gc is only a request, so up to 50 attempts are made, 20 ms apart, until every listener
  // has been collected.
  for (int attempt = 0; attempt < 50 && liveListeners() > 0; ++attempt) {
    callStaticVoid(env(), "java/lang/System", "gc", "()V");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(0, liveListeners()) << "a listener is still held by a global reference";
  // The weak references are freed, so they do not outlive the test.
  for (jweak weak : listeners) env()->DeleteWeakGlobalRef(weak);
}

}  // namespace
