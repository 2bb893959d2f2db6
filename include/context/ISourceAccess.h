// What every context source implements, and the two functions a plug-in library
// exports with C linkage. The virtual slot order (AddRef, DropRef, destructor,
// ActivateContext, DeactivateContext, UpdateContext) is the binary contract
// between separately built host and plug-ins.
#ifndef CONTEXT_ISOURCEACCESS_H
#define CONTEXT_ISOURCEACCESS_H

#include <context/ICFObject.h>
#include <context/ISourceEngineAccess.h>
#include <context/ISourcePublisher.h>
#include <vossel/CFError.h>
#include <vossel/DataSetIdent.h>
#include <vossel/SubscriptionTuplet.h>

namespace ContextFramework {

class ISourceAccess : public virtual ICFObject {
 public:
  // Starts producing context for tuplet under ident, delivering through publisher
  // (borrowed until DeactivateContext returns). False on failure, *error may be set.
  virtual bool ActivateContext(const SubscriptionTuplet& tuplet, const DataSetIdent& ident,
                               ISourcePublisher* publisher, CFError** error) = 0;
  // Stops producing context; every publish call has ended when it returns.
  virtual bool DeactivateContext(const DataSetIdent& ident, CFError** error) = 0;
  // Publishes the current context once, outside the source's own schedule.
  virtual void UpdateContext() = 0;
};

}  // namespace ContextFramework

// Marks a plug-in's two exports: C linkage, visible outside the library.
#define CONTEXT_SOURCE_EXPORT extern "C" __attribute__((visibility("default")))

// The two exports, looked up by name after loading. Declared here so that a
// plug-in's definitions are checked against these signatures when it compiles.

// A new source carrying one reference, which passes to the caller; null on failure
// (*error may then be set). engineAccess is lent, not referenced: it stays valid
// until DeactivateContext and FinalizeSource have returned.
CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess* engineAccess, ContextFramework::CFError** error);
// Called once per deactivation after DeactivateContext returned; the result is ignored.
CONTEXT_SOURCE_EXPORT int FinalizeSource(void);

using CreateSourceInstanceFn = decltype(&CreateSourceInstance);
using FinalizeSourceFn = decltype(&FinalizeSource);

#endif
