// The process-wide table through which Java names a subscription's observer.
//
// Java carries the observer as a 32-bit int; an address does not fit in it on a
// 64-bit process, and an int coming back from Java must never be turned into a
// pointer blindly. So the int is a handle into this table: positive, never 0, and
// not handed out again while the process lives (as far as the 31-bit range
// allows: after the largest value, counting starts over at 1 and skips live
// handles). An entry exists from before Java can see the handle until the
// subscription ends. The table's lock is held only inside each call, so a found
// observer is called with no lock of the table held.
#ifndef TARNEL_SUBSCRIPTION_OBSERVERHANDLES_H
#define TARNEL_SUBSCRIPTION_OBSERVERHANDLES_H

#include <context/IItemObserver.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace ContextFramework {

class ObserverHandles {
 public:
  // The table the subscriptions and the listener callbacks share. It is never
  // destroyed, so a late callback during process exit still finds a table.
  static ObserverHandles& Instance();

  // first: the first handle handed out (tests start near the top of the range).
  explicit ObserverHandles(int32_t first = 1);
  ObserverHandles(const ObserverHandles&) = delete;
  ObserverHandles& operator=(const ObserverHandles&) = delete;

  // Enters observer and returns its new handle (> 0).
  int32_t Add(IItemObserver* observer);
  // Removes the entry; unknown handles are ignored. False when there was none.
  bool Remove(int32_t handle);
  // The observer of a live handle; null for 0, unknown or removed handles.
  IItemObserver* Find(int32_t handle) const;
  std::size_t Size() const;

 private:
  mutable std::mutex m_lock;
  std::unordered_map<int32_t, IItemObserver*> m_entries;  // guarded by m_lock
  int32_t m_next;                                         // guarded by m_lock
};

}  // namespace ContextFramework

#endif
