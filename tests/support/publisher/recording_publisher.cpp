#include "support/recording_publisher.h"

namespace tarnel::test {

void RecordingPublisher::PublishContextUpdate(const ContextFramework::DataSetIdent& ident,
                                              const ContextFramework::Item& item) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_publications.push_back(
        Publication{ident, item, std::this_thread::get_id(), std::chrono::steady_clock::now()});
  }
  m_arrived.notify_all();
}

ContextFramework::IAccessor* RecordingPublisher::GetAccessorInterface(ContextFramework::CFError**) {
  return m_accessor;
}

bool RecordingPublisher::WaitFor(std::size_t count, std::chrono::steady_clock::duration timeout) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_arrived.wait_for(lock, timeout, [&] { return m_publications.size() >= count; });
}

std::vector<Publication> RecordingPublisher::Publications() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_publications;
}

std::size_t RecordingPublisher::Count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_publications.size();
}

void RecordingPublisher::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_publications.clear();
}

}  // namespace tarnel::test
