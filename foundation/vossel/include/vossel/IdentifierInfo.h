// Description of an identifier a source would register; only passed by reference.
#ifndef VOSSEL_IDENTIFIERINFO_H
#define VOSSEL_IDENTIFIERINFO_H

namespace ContextFramework {

struct IdentifierInfo {};

}  // namespace ContextFramework

#endif
