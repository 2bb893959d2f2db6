/*
 * Defaulted: each member takes the defaults of its own type.
 */
#include <vossel/Item.h>

namespace ContextFramework {

Item::Item() = default;

}  // namespace ContextFramework
