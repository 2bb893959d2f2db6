// A source's door to context that the Java side serves: reference counted, with
// six operations in a fixed virtual slot order (AddRef, DropRef, destructor, then
// Initialize ... GetHistoricalInterface), the binary contract between separately
// built host and plug-ins. The host provides only the subscription interface; the
// other interfaces are not provided by this system and come back null.
#ifndef CONTEXT_IACCESSOR_H
#define CONTEXT_IACCESSOR_H

#include <context/ICFObject.h>
#include <context/ISubscription.h>
#include <vossel/CFError.h>

namespace ContextFramework {

// Interfaces of the framework that this system does not provide; only named here
// so that the accessor's slots keep their types.
class IIdentifierQuery;
class IContextPublisher;
class IAccessControl;
class IHistoricalAccess;

class IAccessor : public virtual ICFObject {
 public:
  virtual bool Initialize(CFError** error) = 0;
  virtual IIdentifierQuery* GetIdentifierQueryInterface(CFError** error) = 0;
  // Borrowed: valid while the accessor lives; no reference is added for the caller.
  virtual ISubscription* GetSubscriptionInterface(CFError** error) = 0;
  virtual IContextPublisher* GetPublisherInterface(CFError** error) = 0;
  virtual IAccessControl* GetAccessControlInterface(CFError** error) = 0;
  virtual IHistoricalAccess* GetHistoricalInterface(CFError** error) = 0;
};

}  // namespace ContextFramework

#endif
