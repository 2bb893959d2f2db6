/*
 * Implements ISharedLibrary over dlopen, dlsym and dlclose. Load wraps a dlopen handle in a
 * CSharedLibrary, GetSymbol looks names up through that handle, and Unload deletes the wrapper,
 * whose destructor closes the handle.
 */
#include <ruvo/SharedLibrary.h>

#include <dlfcn.h>

#include <new>

namespace RuvoSharedLibrary {

namespace {

class CSharedLibrary final : public ISharedLibrary {
 public:
  explicit CSharedLibrary(void* handle) : m_handle(handle) {}
  ~CSharedLibrary() override { dlclose(m_handle); }

  void* GetSymbol(const std::string& name) override {
    dlerror();  // clear any stale error state
    return dlsym(m_handle, name.c_str());
  }

 private:
  void* m_handle;
};

}  // namespace

ISharedLibrary::~ISharedLibrary() = default;

ISharedLibrary* ISharedLibrary::Load(const std::string& path, bool globalSymbols) {
  if (path.empty()) return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | (globalSymbols ? RTLD_GLOBAL : RTLD_LOCAL));
  if (!handle) return nullptr;
  auto* library = new (std::nothrow) CSharedLibrary(handle);
  // If the wrapper cannot be allocated, the handle is closed again, so a failed Load leaves
  // nothing open.
  if (!library) dlclose(handle);
  return library;
}

void ISharedLibrary::Unload(ISharedLibrary* library) { delete library; }

}  // namespace RuvoSharedLibrary
