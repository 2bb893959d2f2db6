// The sink a source publishes into; implemented by the host, lent to the source
// from ActivateContext until DeactivateContext returns. Not reference counted.
//
// Text: every string a plug-in hands the host (item values, tuplet fields,
// error messages, subscription names) is standard UTF-8, NUL-terminated. The
// host decodes it into Java's UTF-16 itself: a character above U+FFFF becomes a
// surrogate pair, and each ill-formed part (a stray byte, a truncated, overlong
// or surrogate sequence) becomes one U+FFFD, the rest of the text intact. Not
// modified UTF-8: a plug-in writes an emoji as its 4-byte sequence. Text the
// host hands a plug-in from Java (tuplet fields, items and states Java
// delivers) is standard UTF-8 too; a Java U+0000, which a NUL-terminated string
// cannot carry, and a lone surrogate arrive as U+FFFD.
#ifndef CONTEXT_ISOURCEPUBLISHER_H
#define CONTEXT_ISOURCEPUBLISHER_H

#include <vossel/CFError.h>
#include <vossel/DataSetIdent.h>
#include <vossel/Item.h>

namespace ContextFramework {

class IAccessor;

class ISourcePublisher {
 public:
  // Delivers one item for the data set ident. Any thread may call it. The
  // Java publish target runs inside this call, and the host refuses any
  // deactivation it asks for from there: no source's DeactivateContext runs
  // inside a PublishContextUpdate, so a source may join its publishing threads.
  virtual void PublishContextUpdate(const DataSetIdent& ident, const Item& item) = 0;
  // The accessor through which the source subscribes to context Java serves;
  // borrowed, valid while the source is active.
  virtual IAccessor* GetAccessorInterface(CFError** error) = 0;
  virtual ~ISourcePublisher() {}
};

}  // namespace ContextFramework

#endif
