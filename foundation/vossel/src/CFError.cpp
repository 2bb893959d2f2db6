/*
 * Each error record pairs a message copy from malloc, released with free, with a record from new,
 * released with delete.
 */
#include <vossel/CFError.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace ContextFramework {

void SetError(CFError** err, int source, int errCode, const char* message) {
  if (!err || *err) return;
  if (!message) message = "";
  const std::size_t len = std::strlen(message);
  char* text = static_cast<char*>(std::malloc(len + 1));
  if (!text) return;
  std::memcpy(text, message, len + 1);
  *err = new (std::nothrow) CFError{source, errCode, text};
  // Without a record the copy is freed and *err stays null.
  if (!*err) std::free(text);
}

void FreeError(CFError* error) {
  if (!error) return;
  std::free(error->message);
  delete error;
}

}  // namespace ContextFramework
