// The engine access every activated source gets: it owns the source's accessor
// (its door to context Java serves) and refuses the identifier-registration
// services, which this host does not offer.
#ifndef TARNEL_SOURCEENGINEACCESS_H
#define TARNEL_SOURCEENGINEACCESS_H

#include <context/CFRef.h>
#include <context/ICFObject.h>
#include <context/ISourceEngineAccess.h>
#include <context/RefCount.h>
#include <jni.h>

namespace ContextFramework {

class Accessor;

class SourceEngineAccess : public ISourceEngineAccess, public virtual ICFObject {
 public:
  // Count 1, kept by the creator. Creates the source's Accessor with vm and the
  // activating thread's env. Runs on a Java thread (activation).
  SourceEngineAccess(JavaVM* vm, JNIEnv* env);

  // Not supported: log an error line and return false; *error is not touched.
  bool RegisterIdentifier(const IdentifierInfo& info, CFError** error) override;
  bool DeregisterIdentifier(const String& identifier, CFError** error) override;
  // Not supported: log an error line.
  void NotifyIdentifierOnline(const String& identifier) override;
  void NotifyIdentifierOffline(const String& identifier) override;
  // The accessor this engine access owns, without a reference for the caller;
  // valid while the engine access lives. Never fails; *error is not touched.
  IAccessor* GetAccessorInterface(CFError** error) override;

  int32_t AddRef() override;
  int32_t DropRef() override;  // deletes the object when the count reaches 0

 protected:
  ~SourceEngineAccess() override;

 private:
  RefCount m_refCount;
  CFRef<Accessor> m_accessor;
};

}  // namespace ContextFramework

#endif
