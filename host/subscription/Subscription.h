// The host's ISubscription: for each subscription a source opens, a Java
// NativeListener carrying the observer's handle (see ObserverHandles) and a fresh
// identifier is registered with the Java NativeSubscriber; removing the
// subscription unregisters it. Every operation makes its JNI calls through the
// calling thread's own environment, attaching the thread for the operation when
// needed. Log tag "Subscription".
#ifndef TARNEL_SUBSCRIPTION_SUBSCRIPTION_H
#define TARNEL_SUBSCRIPTION_SUBSCRIPTION_H

#include <context/ISubscription.h>
#include <context/RefCount.h>
#include <jni.h>
#include <ruvo/Mutex.h>
#include <vossel/DataSetIdent.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ContextFramework {

class Subscription : public ISubscription {
 public:
  // One live subscription.
  struct Observers {
    IItemObserver* observer = nullptr;
    jobject listener = nullptr;  // JNI global reference to the Java NativeListener
    int32_t handle = 0;          // the observer's handle, as the listener carries it
  };

  // Makes the 16 characters of a new subscription identifier.
  using IdentifierSource = std::vector<unsigned char> (*)();

  // Count 1. env belongs to the creating thread and is not kept. Identifiers come
  // from UuidGenerator::GenerateUuid, or from generate when given (tests).
  Subscription(JavaVM* vm, JNIEnv* env);
  Subscription(JavaVM* vm, JNIEnv* env, IdentifierSource generate);
  // Unregisters the listeners still present, deletes their global references and
  // removes their handles, so Java can no longer reach an observer of a source
  // that is gone.
  ~Subscription() override;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  int32_t AddRef() override;
  int32_t DropRef() override;

  // On any failure after the refusal checks, everything done so far is undone,
  // *error gets source 1, code 3 and what failed, and the result is false.
  bool AddItemObserver(IItemObserver* observer, const SubscriptionTuplet& tuplet,
                       DataSetIdent* ident, CFError** error) override;
  // Found by identifier alone. When Java's unSubscribe fails the entry still ends
  // (its handle and global reference go) and the failure is logged.
  bool RemoveItemObserver(IItemObserver* observer, const DataSetIdent& ident,
                          CFError** error) override;
  bool RemoveAllItemObservers(IItemObserver* observer, CFError** error) override;

  // How many subscriptions are live (for tests and diagnostics).
  std::size_t EntryCount();

 private:
  // Erases the entry of key, if still there, with its handle and global reference.
  void Forget(JNIEnv* env, const DataSetIdent& key);

  RefCount m_refCount;
  JavaVM* m_jvm;
  std::map<DataSetIdent, Observers> m_observers;  // guarded by m_observersLock
  RuvoThread::CMutex m_observersLock;
  IdentifierSource m_generate;
};

}  // namespace ContextFramework

#endif
