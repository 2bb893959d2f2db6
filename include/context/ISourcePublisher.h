// The sink a source publishes into; implemented by the host, lent to the source
// from ActivateContext until DeactivateContext returns. Not reference counted.
#ifndef CONTEXT_ISOURCEPUBLISHER_H
#define CONTEXT_ISOURCEPUBLISHER_H

#include <vossel/CFError.h>
#include <vossel/DataSetIdent.h>
#include <vossel/Item.h>

namespace ContextFramework {

class IAccessor;

class ISourcePublisher {
 public:
  // Delivers one item for the data set ident. Any thread may call it.
  virtual void PublishContextUpdate(const DataSetIdent& ident, const Item& item) = 0;
  // The accessor through which the source subscribes to context Java serves;
  // borrowed, valid while the source is active.
  virtual IAccessor* GetAccessorInterface(CFError** error) = 0;
  virtual ~ISourcePublisher() {}
};

}  // namespace ContextFramework

#endif
