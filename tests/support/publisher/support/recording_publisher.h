// An ISourcePublisher for tests: records every published item with the calling
// thread and the time, lets a test wait for a number of items, and hands out a
// fixed accessor pointer. Safe to call from any thread.
#ifndef TARNEL_TEST_RECORDING_PUBLISHER_H
#define TARNEL_TEST_RECORDING_PUBLISHER_H

#include <context/ISourcePublisher.h>
#include <vossel/DataSetIdent.h>
#include <vossel/Item.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel::test {

struct Publication {
  ContextFramework::DataSetIdent ident;
  ContextFramework::Item item;
  std::thread::id thread;
  std::chrono::steady_clock::time_point when;
};

class RecordingPublisher : public ContextFramework::ISourcePublisher {
 public:
  explicit RecordingPublisher(ContextFramework::IAccessor* accessor = nullptr)
      : m_accessor(accessor) {}

  void PublishContextUpdate(const ContextFramework::DataSetIdent& ident,
                            const ContextFramework::Item& item) override;
  // Returns the accessor given at construction; error is left alone.
  ContextFramework::IAccessor* GetAccessorInterface(ContextFramework::CFError** error) override;

  // Waits until at least count items arrived; false on timeout.
  bool WaitFor(std::size_t count, std::chrono::steady_clock::duration timeout);
  std::vector<Publication> Publications() const;  // a snapshot, in arrival order
  std::size_t Count() const;
  // Forgets what was recorded, for a test that activates a source again.
  void Clear();

 private:
  ContextFramework::IAccessor* const m_accessor;
  mutable std::mutex m_lock;
  std::condition_variable m_arrived;
  std::vector<Publication> m_publications;
};

}  // namespace tarnel::test

#endif
