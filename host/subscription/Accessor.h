// The host's IAccessor: each activated source gets its own, created and owned by
// its engine access. It hands out the source's Subscription and refuses every
// other framework interface. Any thread may call it; apart from the count its
// state never changes after construction. Log tag "Accessor".
#ifndef TARNEL_SUBSCRIPTION_ACCESSOR_H
#define TARNEL_SUBSCRIPTION_ACCESSOR_H

#include "subscription/Subscription.h"

#include <context/CFRef.h>
#include <context/IAccessor.h>
#include <context/RefCount.h>
#include <jni.h>

#include <cstdint>

namespace ContextFramework {

class Accessor : public IAccessor {
 public:
  // Count 1; creates the Subscription and holds the reference it is born with.
  // vm and env are those of the thread that activates the source.
  Accessor(JavaVM* vm, JNIEnv* env);
  // Gives back the reference on the subscription.
  ~Accessor() override;
  Accessor(const Accessor&) = delete;
  Accessor& operator=(const Accessor&) = delete;

  int32_t AddRef() override;
  int32_t DropRef() override;

  // Refused: logs "... NOT SUPPORTED" (error) and returns false / null; *error untouched.
  bool Initialize(CFError** error) override;
  IIdentifierQuery* GetIdentifierQueryInterface(CFError** error) override;
  IContextPublisher* GetPublisherInterface(CFError** error) override;
  IAccessControl* GetAccessControlInterface(CFError** error) override;
  IHistoricalAccess* GetHistoricalInterface(CFError** error) override;

  // The same subscription every time, without adding a reference: valid while the
  // accessor lives. *error untouched.
  ISubscription* GetSubscriptionInterface(CFError** error) override;

 private:
  RefCount m_refCount;
  CFRef<Subscription> m_subscription;
};

}  // namespace ContextFramework

#endif
