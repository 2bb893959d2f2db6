// Services the host offers a source for registering identifiers. Lent to the
// source from CreateSourceInstance until FinalizeSource has returned; the
// interface carries no reference counting.
#ifndef CONTEXT_ISOURCEENGINEACCESS_H
#define CONTEXT_ISOURCEENGINEACCESS_H

#include <vossel/CFError.h>
#include <vossel/IdentifierInfo.h>
#include <vossel/String.h>

namespace ContextFramework {

class IAccessor;

class ISourceEngineAccess {
 public:
  virtual bool RegisterIdentifier(const IdentifierInfo& info, CFError** error) = 0;
  virtual bool DeregisterIdentifier(const String& identifier, CFError** error) = 0;
  virtual void NotifyIdentifierOnline(const String& identifier) = 0;
  virtual void NotifyIdentifierOffline(const String& identifier) = 0;
  virtual IAccessor* GetAccessorInterface(CFError** error) = 0;
  virtual ~ISourceEngineAccess() {}
};

}  // namespace ContextFramework

#endif
