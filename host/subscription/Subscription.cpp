/*
 * Registers a Java NativeListener for each subscription a source opens, and keeps the observer,
 * the listener's global reference and the observer's handle in m_observers under the
 * subscription's identifier. AddItemObserver draws a fresh identifier, adds the observer to
 * ObserverHandles, builds and globally references the listener, stores the entry, then calls
 * NativeSubscriber.subscribe. RemoveItemObserver, RemoveAllItemObservers and the destructor remove
 * the handle, call unSubscribe, delete the global reference and erase the entry. Forget unwinds
 * AddItemObserver's failures after the entry is stored, and tolerates a removal that got there
 * first.
 */
#include "subscription/Subscription.h"

#include "UuidGenerator.h"
#include "jni/JNITypesConversion.h"
#include "jni/JniRefs.h"
#include "jni/handleAttach.h"
#include "subscription/ObserverHandles.h"

#include <android/log.h>
#include <ruvo/ScopeLocker.h>

#include <algorithm>
#include <cstring>

namespace ContextFramework {

namespace {

using jni::ClearException;
using jni::LocalRef;
using RuvoThread::CSyncScopeLocker;
using RuvoThread::ISynchronization;

constexpr char kTag[] = "Subscription";

constexpr char kListenerClass[] = "com/zelvo/context/provider/cxx/cdf/NativeListener";
constexpr char kListenerConstructor[] = "(ILcom/zelvo/context/service/DataSetIdent;)V";
constexpr char kSubscriberClass[] = "com/zelvo/context/provider/cxx/cdf/NativeSubscriber";
constexpr char kSubscribeSignature[] =
    "(Lcom/zelvo/context/service/SubscriptionTuplet;"
    "Lcom/zelvo/context/sensing/ContextTypeListener;)V";
constexpr char kUnSubscribeSignature[] = "(Lcom/zelvo/context/sensing/ContextTypeListener;)V";

// Every error the host raises itself carries these codes.
constexpr int kHostSource = 1;
constexpr int kHostErrorCode = 3;

// Why AddItemObserver failed: logged (error) and given to the caller's record.
constexpr char kInvalidArgument[] = "AddItemObserver - observer and ident are required";
constexpr char kNoEnvironment[] = "AddItemObserver - no JNI environment for this thread";
constexpr char kNoJavaValue[] = "AddItemObserver - unable to create a Java value";
constexpr char kNoListenerClass[] = "AddItemObserver - unable to find NativeListener";
constexpr char kNoListener[] = "AddItemObserver - unable to create NativeListener";
constexpr char kIdentifierInUse[] = "AddItemObserver - identifier already in use";
constexpr char kNoSubscriber[] = "AddItemObserver - unable to find NativeSubscriber.subscribe";
constexpr char kSubscribeFailed[] = "AddItemObserver - NativeSubscriber.subscribe failed";

// Logs what and stores it in *error with the host's source and code; returning false lets each
// failure path end with a single return fail(...).
bool fail(CFError** error, const char* what) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", what);
  SetError(error, kHostSource, kHostErrorCode, what);
  return false;
}

// A null error pointer counts as clean; only a pointer that already holds a record makes the
// operation refuse, and that record is left untouched.
bool errorIsClean(CFError** error) {
  if (error && *error) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Invalid argument error is not clean");
    return false;
  }
  return true;
}

// NativeSubscriber.unSubscribe(listener); false when the class or method is
// missing or the call threw (the exception is cleared).
bool unSubscribe(JNIEnv* env, jobject listener) {
  LocalRef<jclass> subscriber = jni::FindClass(env, kSubscriberClass);
  jmethodID method =
      jni::FindStaticMethod(env, subscriber.Get(), "unSubscribe", kUnSubscribeSignature);
  if (!method) return false;
  env->CallStaticVoidMethod(subscriber.Get(), method, listener);
  return !ClearException(env);
}

// Copies min(size, kSize) bytes, so a longer vector is truncated and a shorter one fills only its
// own length of value.
DataSetIdent identFrom(const std::vector<unsigned char>& chars) {
  DataSetIdent ident;
  std::memcpy(ident.value, chars.data(), std::min(chars.size(), DataSetIdent::kSize));
  return ident;
}

}  // namespace

Subscription::Subscription(JavaVM* vm, JNIEnv* env)
    : Subscription(vm, env, &UuidGenerator::GenerateUuid) {}

// env is not used, and a null generate falls back to GenerateUuid, so m_generate is never null.
Subscription::Subscription(JavaVM* vm, JNIEnv* /*env*/, IdentifierSource generate)
    : m_jvm(vm),
      m_observersLock(RuvoThread::MutexDefault),
      m_generate(generate ? generate : &UuidGenerator::GenerateUuid) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag,
                      "Subscription::Subscription - Creating new instance");
}

Subscription::~Subscription() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Subscription::~Subscription - removing instance");
  if (m_observers.empty()) return;
  JNIEnv* env = nullptr;
  handleAttach attach(m_jvm, &env);
  for (const auto& [key, entry] : m_observers) {
    // The handle goes first, even without an environment, so a later callback for a source being
    // destroyed finds no observer.
    ObserverHandles::Instance().Remove(entry.handle);
    if (!env) continue;  // "Attach failed!" is logged; the references cannot be released
    if (!unSubscribe(env, entry.listener)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "Subscription::~Subscription - unSubscribe failed");
    }
    env->DeleteGlobalRef(entry.listener);
  }
  m_observers.clear();
}

int32_t Subscription::AddRef() { return m_refCount.Increment(); }

// Uses the count that the decrement itself returns; the caller whose decrement gives 0 deletes,
// and this object must not be touched after that.
int32_t Subscription::DropRef() {
  const int32_t count = m_refCount.Decrement();
  if (count == 0) delete this;
  return count;
}

bool Subscription::AddItemObserver(IItemObserver* observer, const SubscriptionTuplet& tuplet,
                                   DataSetIdent* ident, CFError** error) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "AddItemObserver - subscribing to Context SDK");
  if (!errorIsClean(error)) return false;
  if (!observer || !ident) return fail(error, kInvalidArgument);
  JNIEnv* env = nullptr;
  handleAttach attach(m_jvm, &env);
  // Nothing has changed yet, so this failure needs no undo.
  if (!env) return fail(error, kNoEnvironment);

  __android_log_print(ANDROID_LOG_DEBUG, kTag, "AddItemObserver Creating listener");
  DataSetIdent key;
  {
    // A read lock is enough for the search. A key that is free now may still be taken before the
    // insertion below, and the emplace result catches that.
    CSyncScopeLocker lock(m_observersLock, ISynchronization::LockRead);
    do {
      key = identFrom(m_generate());
    } while (m_observers.count(key) != 0);
  }

  jobject raw = nullptr;
  JNITypesConversion::CreateJavaDataSetIdent(env, &raw);
  LocalRef<jobject> javaIdent(env, raw);
  if (!javaIdent) return fail(error, kNoJavaValue);
  // The Java ident carries the chosen key, so the listener is built with the same identifier the
  // caller gets in *ident.
  JNITypesConversion::WriteJavaDataSetIdent(env, key, javaIdent.Get());

  LocalRef<jclass> listenerClass = jni::FindClass(env, kListenerClass);
  jmethodID constructor = jni::FindMethod(env, listenerClass.Get(), "<init>", kListenerConstructor);
  // Only the constructor lookup is checked. This failure comes before any handle exists, so
  // nothing is undone.
  if (!constructor) return fail(error, kNoListenerClass);

  // The handle is live before Java can see it.
  const int32_t handle = ObserverHandles::Instance().Add(observer);
  LocalRef<jobject> listener(
      env, env->NewObject(listenerClass.Get(), constructor, static_cast<jint>(handle),
                          javaIdent.Get()));
  jobject global = nullptr;
  // ClearException runs before the null test, so an exception from the constructor is cleared even
  // if an object came back; NewGlobalRef is tried only when no exception is pending.
  if (!ClearException(env) && listener) global = env->NewGlobalRef(listener.Get());
  if (!global) {
    ObserverHandles::Instance().Remove(handle);
    return fail(error, kNoListener);
  }
  bool inserted;
  {
    CSyncScopeLocker lock(m_observersLock, ISynchronization::LockWrite);
    // emplace leaves an existing entry for key unchanged and reports false instead of overwriting
    // another subscription.
    inserted = m_observers.emplace(key, Observers{observer, global, handle}).second;
  }
  if (!inserted) {  // another call took the same identifier since the search
    env->DeleteGlobalRef(global);
    ObserverHandles::Instance().Remove(handle);
    return fail(error, kIdentifierInUse);
  }
  // From here the entry owns the handle and the global reference; Forget undoes both.

  raw = nullptr;
  // raw is reset so that a creation which leaves it untouched yields null rather than the ident's
  // reference, which javaIdent already wraps.
  JNITypesConversion::CreateJavaSubscriptionTuplet(env, &raw);
  LocalRef<jobject> javaTuplet(env, raw);
  if (!javaTuplet) {
    // Forget is used rather than a direct erase: a concurrent removal may already have ended the
    // entry and released its reference, and Forget then does nothing.
    Forget(env, key);
    return fail(error, kNoJavaValue);
  }
  JNITypesConversion::WriteJavaSubscriptionTuplet(env, tuplet, javaTuplet.Get());

  __android_log_print(ANDROID_LOG_DEBUG, kTag, "AddItemObserver Subscribing to Context SDK");
  LocalRef<jclass> subscriber = jni::FindClass(env, kSubscriberClass);
  jmethodID subscribe =
      jni::FindStaticMethod(env, subscriber.Get(), "subscribe", kSubscribeSignature);
  if (!subscribe) {
    Forget(env, key);
    return fail(error, kNoSubscriber);
  }
  // The local reference, not the entry's global one: a concurrent
  // RemoveAllItemObservers may already have deleted that.
  env->CallStaticVoidMethod(subscriber.Get(), subscribe, javaTuplet.Get(), listener.Get());
  // If Java threw inside subscribe, the entry is dropped and the call fails, with no unSubscribe
  // attempted.
  if (ClearException(env)) {
    Forget(env, key);
    return fail(error, kSubscribeFailed);
  }
  bool live;
  {
    CSyncScopeLocker lock(m_observersLock, ISynchronization::LockRead);
    // A concurrent RemoveItemObserver may have erased the entry while subscribe ran, possibly
    // calling unSubscribe before Java had registered the listener.
    live = m_observers.count(key) != 0;
  }
  // Ended before Java knew the listener: take the registration back too.
  if (!live) unSubscribe(env, listener.Get());
  *ident = key;
  return true;
}

bool Subscription::RemoveItemObserver(IItemObserver* /*observer*/, const DataSetIdent& ident,
                                      CFError** error) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag,
                      "RemoveItemObserver - unsubscribing from Context SDK");
  if (!errorIsClean(error)) return false;
  JNIEnv* env = nullptr;
  handleAttach attach(m_jvm, &env);
  // The write lock spans the lookup, the Java call and the erase, so two removals of one
  // identifier cannot both delete its global reference.
  CSyncScopeLocker lock(m_observersLock, ISynchronization::LockWrite);
  const auto it = m_observers.find(ident);
  if (it == m_observers.end()) {
    SetError(error, kHostSource, kHostErrorCode, "Unknown DataSetIdent");
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "No Active subscription with the given dataSetIdent found");
    return false;
  }
  if (!env) {
    // Without an environment the listener can be neither unregistered nor released:
    // keep the subscription whole so that a later call can end it.
    constexpr char kKept[] = "RemoveItemObserver - no JNI environment, subscription kept";
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", kKept);
    SetError(error, kHostSource, kHostErrorCode, kKept);
    return false;
  }
  const Observers entry = it->second;
  // The handle is removed before unSubscribe, so a callback that arrives during it finds no
  // observer and is only logged.
  ObserverHandles::Instance().Remove(entry.handle);
  if (!unSubscribe(env, entry.listener)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "RemoveItemObserver - unSubscribe failed");
  }
  env->DeleteGlobalRef(entry.listener);
  m_observers.erase(it);
  return true;
}

bool Subscription::RemoveAllItemObservers(IItemObserver* observer, CFError** error) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag,
                      "RemoveAllItemObserver - - unsubscribing All from Context SDK");
  if (!errorIsClean(error)) return false;
  // Working on a copy lets each removal go through RemoveItemObserver, which takes the same lock
  // itself, without the loop holding that lock or iterating a map that shrinks.
  std::map<DataSetIdent, Observers> copy;
  {
    CSyncScopeLocker lock(m_observersLock, ISynchronization::LockWrite);
    copy = m_observers;
  }
  for (const auto& [key, entry] : copy) {
    if (entry.observer != observer) continue;
    CFError* local = nullptr;
    // An entry that another thread has already ended fails here with Unknown DataSetIdent. The
    // record is freed and the loop goes on, so the result stays true.
    if (!RemoveItemObserver(observer, key, &local)) {
      FreeError(local);
      local = nullptr;
    }
  }
  // The status is sent even when observer had no subscriptions, with a default-constructed ident
  // rather than any subscription's identifier; a null observer gets nothing.
  if (observer) {
    CFSubscriptionState state;
    state.action_code = 2;
    state.status_code = 2;
    state.message = "All subscriptions were removed successfully.";
    observer->SubscriptionStatus(DataSetIdent(), state);
  }
  return true;
}

std::size_t Subscription::EntryCount() {
  CSyncScopeLocker lock(m_observersLock, ISynchronization::LockRead);
  return m_observers.size();
}

// Used only on AddItemObserver's failure paths after the entry is stored. It makes no Java call:
// the entry is taken under the lock, and its handle and reference are released after the lock is
// dropped.
void Subscription::Forget(JNIEnv* env, const DataSetIdent& key) {
  Observers entry;
  {
    CSyncScopeLocker lock(m_observersLock, ISynchronization::LockWrite);
    const auto it = m_observers.find(key);
    if (it == m_observers.end()) return;  // already ended by a concurrent removal
    entry = it->second;
    m_observers.erase(it);
  }
  ObserverHandles::Instance().Remove(entry.handle);
  env->DeleteGlobalRef(entry.listener);
}

}  // namespace ContextFramework
