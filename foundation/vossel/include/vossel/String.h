// The framework's text value: an owned, NUL-terminated copy of a C string.
// Texts crossing to Java are UTF-8 (the host decodes them; see
// context/ISourcePublisher.h).
#ifndef VOSSEL_STRING_H
#define VOSSEL_STRING_H

#include <vossel/Export.h>

namespace ContextFramework {

class VOSSEL_API String {
 public:
  String();                      // the empty text
  String(const char* text);      // copies text; null gives the empty text
  String(const String& other);
  ~String();

  String& operator=(const char* text);  // copies text; null gives the empty text
  String& operator=(const String& other);

  // The text, NUL-terminated; valid until the next assignment or destruction.
  const char* c_str() const;

 private:
  char* m_text;
};

}  // namespace ContextFramework

#endif
