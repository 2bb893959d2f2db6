/*
 * String keeps one NUL-terminated copy of its text from malloc. Every constructor and assignment
 * makes a fresh copy through copyText, and the destructor frees it.
 */
#include <vossel/String.h>

#include <cstdlib>
#include <cstring>

namespace ContextFramework {

namespace {

char* copyText(const char* text) {
  if (!text) text = "";
  const std::size_t len = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(len + 1));
  // A failed allocation aborts instead of throwing, so m_text is never null.
  if (!copy) std::abort();
  std::memcpy(copy, text, len + 1);
  return copy;
}

}  // namespace

String::String() : m_text(copyText("")) {}
String::String(const char* text) : m_text(copyText(text)) {}
String::String(const String& other) : m_text(copyText(other.m_text)) {}
String::~String() { std::free(m_text); }

String& String::operator=(const char* text) {
  // Copy first: text may point into our own buffer.
  char* copy = copyText(text);
  std::free(m_text);
  m_text = copy;
  return *this;
}

String& String::operator=(const String& other) {
  // This reuses the copy-then-free order of the const char* assignment.
  if (this != &other) *this = other.m_text;
  return *this;
}

const char* String::c_str() const { return m_text; }

}  // namespace ContextFramework
