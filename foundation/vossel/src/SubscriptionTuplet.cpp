/*
 * includeAllData is a plain bool, so without this initialiser its value would be indeterminate.
 */
#include <vossel/SubscriptionTuplet.h>

namespace ContextFramework {

SubscriptionTuplet::SubscriptionTuplet() : includeAllData(false) {}
SubscriptionTuplet::~SubscriptionTuplet() = default;

}  // namespace ContextFramework
