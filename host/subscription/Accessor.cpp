/*
 * Implements the accessor's reference counting and interface hand-out: the constructor creates one
 * Subscription, the getters return it or null with a log line, and the last DropRef deletes the
 * object, whose destructor releases the subscription.
 */
#include "subscription/Accessor.h"

#include <android/log.h>

namespace ContextFramework {

namespace {
constexpr char kTag[] = "Accessor";
}  // namespace

Accessor::Accessor(JavaVM* vm, JNIEnv* env) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Accessor::Accessor  - Creating new instance");
  // Adopt takes over the reference the new Subscription is born with, so no extra AddRef happens
  // here.
  m_subscription = CFRef<Subscription>::Adopt(new Subscription(vm, env));
}

Accessor::~Accessor() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Accessor::~Accessor- removing instance");
  // Drops the accessor's reference, so pointers handed out by GetSubscriptionInterface must not be
  // used after this.
  m_subscription.Reset();
}

int32_t Accessor::AddRef() { return m_refCount.Increment(); }

int32_t Accessor::DropRef() {
  const int32_t count = m_refCount.Decrement();
  // The object deletes itself when the count reaches zero; it must not be touched after a DropRef
  // that returns 0.
  if (count == 0) delete this;
  return count;
}

bool Accessor::Initialize(CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Accessor::Initialize NOT SUPPORTED");
  return false;
}

IIdentifierQuery* Accessor::GetIdentifierQueryInterface(CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_ERROR, kTag,
                      "Accessor::GetIdentifierQueryInterface NOT SUPPORTED");
  return nullptr;
}

ISubscription* Accessor::GetSubscriptionInterface(CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "Accessor::GetSubscriptionInterface SUPPORTED");
  return m_subscription.Get();
}

IContextPublisher* Accessor::GetPublisherInterface(CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Accessor::GetPublisherInterface NOT SUPPORTED");
  return nullptr;
}

IAccessControl* Accessor::GetAccessControlInterface(CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_ERROR, kTag,
                      "Accessor::GetAccessControlInterface NOT SUPPORTED");
  return nullptr;
}

IHistoricalAccess* Accessor::GetHistoricalInterface(CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Accessor::GetHistoricalInterface NOT SUPPORTED");
  return nullptr;
}

}  // namespace ContextFramework
