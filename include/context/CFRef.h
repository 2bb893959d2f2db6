// A counted reference: holds one reference on an ICFObject-derived object, taken
// with AddRef when a pointer is stored and given back with DropRef when it is
// overwritten or destroyed. Adopt() keeps the reference a fresh object is born with.
#ifndef CONTEXT_CFREF_H
#define CONTEXT_CFREF_H

#include <utility>

namespace ContextFramework {

template <typename T>
class CFRef {
 public:
  CFRef() = default;
  explicit CFRef(T* object) : m_object(object) { if (m_object) m_object->AddRef(); }
  CFRef(const CFRef& other) : CFRef(other.m_object) {}
  CFRef(CFRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ~CFRef() { Reset(); }

  CFRef& operator=(const CFRef& other) {
    if (this != &other) *this = other.m_object;
    return *this;
  }
  CFRef& operator=(CFRef&& other) noexcept {
    if (this != &other) {
      Reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  // Stores object, taking a reference on it, and gives back the old one.
  CFRef& operator=(T* object) {
    if (object) object->AddRef();
    Reset();
    m_object = object;
    return *this;
  }

  // Takes over the reference the caller holds (a freshly created object's).
  static CFRef Adopt(T* object) {
    CFRef ref;
    ref.m_object = object;
    return ref;
  }

  // Gives back the reference, if any.
  void Reset() {
    if (T* old = std::exchange(m_object, nullptr)) old->DropRef();
  }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

}  // namespace ContextFramework

#endif
