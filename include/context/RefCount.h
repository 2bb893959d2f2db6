// The counter every ICFObject implementation embeds: starts at 1, atomic
// read-modify-write, and tells the one caller whose decrement reached 0.
#ifndef CONTEXT_REFCOUNT_H
#define CONTEXT_REFCOUNT_H

#include <atomic>
#include <cstdint>

namespace ContextFramework {

class RefCount {
 public:
  int32_t Increment() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The acquire-release order makes every earlier write by other holders visible
  // to the caller that reaches 0 and deletes the object.
  int32_t Decrement() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  int32_t Current() const { return m_count.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> m_count{1};
};

}  // namespace ContextFramework

#endif
