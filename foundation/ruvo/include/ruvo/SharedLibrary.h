// Loads shared libraries by path and finds their exported symbols.
#ifndef RUVO_SHAREDLIBRARY_H
#define RUVO_SHAREDLIBRARY_H

#include <ruvo/Export.h>

#include <string>

namespace RuvoSharedLibrary {

class RUVO_API ISharedLibrary {
 public:
  // Loads the library at path with immediate binding; its symbols stay local
  // unless globalSymbols. Null on any failure (missing file, a directory, not a
  // shared library, unresolved symbols); never throws. Each successful Load is
  // matched by one Unload; a library loaded twice stays mapped until both
  // handles are unloaded.
  static ISharedLibrary* Load(const std::string& path, bool globalSymbols);
  // Releases a handle from Load; null does nothing. The handle is gone afterwards.
  static void Unload(ISharedLibrary* library);

  // Address of the exported symbol, null when absent. First virtual slot.
  virtual void* GetSymbol(const std::string& name) = 0;

 protected:
  virtual ~ISharedLibrary();
};

}  // namespace RuvoSharedLibrary

#endif
