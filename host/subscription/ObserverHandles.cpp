/*
 * Maps positive int32 handles to observer pointers under one mutex, so an int coming from Java is
 * only ever looked up and never turned into a pointer. Handles come from a counter that wraps and
 * skips handles still live.
 */
#include "subscription/ObserverHandles.h"

#include <limits>

namespace ContextFramework {

ObserverHandles& ObserverHandles::Instance() {
  static ObserverHandles* const table = new ObserverHandles();
  return *table;
}

ObserverHandles::ObserverHandles(int32_t first) : m_next(first > 0 ? first : 1) {}

int32_t ObserverHandles::Add(IItemObserver* observer) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (;;) {
    const int32_t handle = m_next;
    // Example: with m_next at 2147483647, that value is tried and the counter returns to 1; if
    // emplace then finds 1 still live, the loop goes on to 2.
    m_next = handle == std::numeric_limits<int32_t>::max() ? 1 : handle + 1;
    if (m_entries.emplace(handle, observer).second) return handle;
  }
}

bool ObserverHandles::Remove(int32_t handle) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_entries.erase(handle) > 0;
}

IItemObserver* ObserverHandles::Find(int32_t handle) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_entries.find(handle);
  return it == m_entries.end() ? nullptr : it->second;
}

std::size_t ObserverHandles::Size() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_entries.size();
}

}  // namespace ContextFramework
