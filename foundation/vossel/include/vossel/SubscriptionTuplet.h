// What a subscription asks for: a context type identifier, options and a flag.
#ifndef VOSSEL_SUBSCRIPTIONTUPLET_H
#define VOSSEL_SUBSCRIPTIONTUPLET_H

#include <vossel/Export.h>
#include <vossel/String.h>

namespace ContextFramework {

struct VOSSEL_API SubscriptionTuplet {
  SubscriptionTuplet();   // empty texts, includeAllData false
  ~SubscriptionTuplet();

  String identifier;
  bool includeAllData;
  String options;
};

}  // namespace ContextFramework

#endif
