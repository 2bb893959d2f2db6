// Subscriptions of a source to context types that the Java side serves. Reference
// counted; slot order AddRef, DropRef, destructor, AddItemObserver,
// RemoveItemObserver, RemoveAllItemObservers is the binary contract between host
// and plug-ins. Any thread may call, concurrently. Each operation refuses to start
// (false, nothing changed) when *error already holds a record.
#ifndef CONTEXT_ISUBSCRIPTION_H
#define CONTEXT_ISUBSCRIPTION_H

#include <context/ICFObject.h>
#include <context/IItemObserver.h>
#include <vossel/CFError.h>
#include <vossel/DataSetIdent.h>
#include <vossel/SubscriptionTuplet.h>

namespace ContextFramework {

class ISubscription : public virtual ICFObject {
 public:
  // Subscribes tuplet for observer. True: *ident holds the new subscription's
  // identifier, which RemoveItemObserver takes. The observer must stay alive while
  // it has subscriptions (and for as long after as Java may still call back).
  virtual bool AddItemObserver(IItemObserver* observer, const SubscriptionTuplet& tuplet,
                               DataSetIdent* ident, CFError** error) = 0;
  // Ends the subscription ident; false (error 1, 3, "Unknown DataSetIdent") when
  // there is none.
  virtual bool RemoveItemObserver(IItemObserver* observer, const DataSetIdent& ident,
                                  CFError** error) = 0;
  // Ends every subscription of observer, then calls its SubscriptionStatus once
  // with codes 2 and 2.
  virtual bool RemoveAllItemObservers(IItemObserver* observer, CFError** error) = 0;
};

}  // namespace ContextFramework

#endif
