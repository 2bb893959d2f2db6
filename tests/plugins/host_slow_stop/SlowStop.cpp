// A source whose stop takes its time, to show what the host does meanwhile. The
// tuplet's options say how (blank separated):
//   sleep_ms=N         DeactivateContext sleeps N ms;
//   block=1            DeactivateContext waits until the test calls the exported
//                      HostSlowStopRelease() (found with dlopen RTLD_NOLOAD on the
//                      loaded plug-in), so a stop that "never returns" can still
//                      be ended when the test is done;
//   publish_on_stop=1  the source keeps a thread that publishes one item when
//                      DeactivateContext asks it to, and DeactivateContext waits
//                      for that thread: the publish target runs during the stop.
// DeactivateContext logs "stopping" before it waits.
#include <host_plugin/TestSource.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kTag = "host_slow_stop";

std::mutex g_releaseLock;
std::condition_variable g_released;
bool g_isReleased = false;  // guarded by g_releaseLock

class SlowStopSource : public host_plugin::TestSource {
 public:
  SlowStopSource() : TestSource(kTag) {}

  bool ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError** error) override {
    TestSource::ActivateContext(tuplet, ident, publisher, error);
    const std::string options = tuplet.options.c_str();
    m_sleepMs = host_plugin::optionValue(options, "sleep_ms", 0);
    m_block = host_plugin::optionValue(options, "block", 0) != 0;
    if (host_plugin::optionValue(options, "publish_on_stop", 0) != 0) {
      m_thread = std::thread([this] { PublishOnStop(); });
    }
    return true;
  }

  bool DeactivateContext(const ContextFramework::DataSetIdent& ident,
                         ContextFramework::CFError** error) override {
    host_plugin::logStep(kTag, "stopping");
    if (m_thread.joinable()) {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
      }
      m_wake.notify_all();
      m_thread.join();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m_sleepMs));
    if (m_block) {
      std::unique_lock<std::mutex> lock(g_releaseLock);
      g_released.wait(lock, [] { return g_isReleased; });
    }
    return TestSource::DeactivateContext(ident, error);
  }

 private:
  void PublishOnStop() {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait(lock, [this] { return m_stop; });
    }
    ContextFramework::Item item;
    item.dataSet = m_ident;
    item.value = "{\"onStop\": 1}";
    m_publisher->PublishContextUpdate(m_ident, item);
  }

  long m_sleepMs = 0;
  bool m_block = false;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;  // guarded by m_lock
};

}  // namespace

HOST_PLUGIN_EXPORTS(SlowStopSource, kTag)

// Lets every blocked stop of this load of the plug-in return.
CONTEXT_SOURCE_EXPORT void HostSlowStopRelease(void) {
  {
    std::lock_guard<std::mutex> guard(g_releaseLock);
    g_isReleased = true;
  }
  g_released.notify_all();
}
