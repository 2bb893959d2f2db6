// Implemented by a source that subscribes to context served by Java. The host
// calls only the first two slots, on Java's delivering threads, with no host lock
// held, possibly concurrently: an observer guards its own state. Not reference
// counted: the source owns it and keeps it alive while it has subscriptions.
#ifndef CONTEXT_IITEMOBSERVER_H
#define CONTEXT_IITEMOBSERVER_H

#include <vossel/CFSubscriptionState.h>
#include <vossel/DataSetIdent.h>
#include <vossel/Item.h>

namespace ContextFramework {

class IItemObserver {
 public:
  // One item for one of the observer's subscriptions (item.dataSet tells which).
  virtual void ItemReceived(const Item& item) = 0;
  // A status change of the subscription ident.
  virtual void SubscriptionStatus(const DataSetIdent& ident, const CFSubscriptionState& state) = 0;
  virtual ~IItemObserver() {}
};

}  // namespace ContextFramework

#endif
