// A source that publishes from several threads of its own. The tuplet's options
// say how: "threads=2 count=100 interval_us=500 attach=1" (any order, blanks
// between). count 0 publishes until deactivation; attach=1 keeps each thread
// attached to the VM for its whole run, the way an outer attachment scope does.
// Every item's value is {"seq": n}, n counting from 0 over all threads of the
// source, so the receiver can tell a lost or repeated item; "hex=7b7d" publishes
// those bytes instead (any bytes but NUL, so text of any encoding, or none). After joining its
// threads, DeactivateContext logs one summary line (tag "host_threads"):
//   "published <16 identifier bytes> <items> pending <p> attached <a>"
// p counts publishes that left a Java exception pending on an attached thread,
// a counts publishes after which a thread the host attached was still attached.
// A thread that published its whole count logs "finished" as it ends.
#include <host_plugin/TestSource.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kTag = "host_threads";
constexpr const char* kFinished = "finished";  // a thread published its count and ended

struct Options {
  int threads = 1;
  long count = 0;
  long intervalUs = 0;
  bool attach = false;
  std::optional<std::string> value;  // from hex=
};

// The bytes that pairs of hex digits stand for; stops at the first non-digit.
std::string bytesOfHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    char* end = nullptr;
    const long byte = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) break;
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

Options parseOptions(const std::string& text) {
  Options options;
  const long threads = host_plugin::optionValue(text, "threads", 1);
  options.threads = threads > 0 ? static_cast<int>(threads) : 1;
  options.count = host_plugin::optionValue(text, "count", 0);
  options.intervalUs = host_plugin::optionValue(text, "interval_us", 0);
  options.attach = host_plugin::optionValue(text, "attach", 0) != 0;
  if (const auto hex = host_plugin::optionText(text, "hex")) options.value = bytesOfHex(*hex);
  return options;
}

JavaVM* runningVm() {
  JavaVM* vm = nullptr;
  jsize found = 0;
  if (JNI_GetCreatedJavaVMs(&vm, 1, &found) != JNI_OK || found < 1) return nullptr;
  return vm;
}

class ThreadsSource : public host_plugin::TestSource {
 public:
  ThreadsSource() : TestSource(kTag) {}

  bool ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError** error) override {
    TestSource::ActivateContext(tuplet, ident, publisher, error);
    m_options = parseOptions(tuplet.options.c_str());
    m_vm = runningVm();
    for (int i = 0; i < m_options.threads; ++i) m_threads.emplace_back([this] { Run(); });
    return true;
  }

  bool DeactivateContext(const ContextFramework::DataSetIdent& ident,
                         ContextFramework::CFError** error) override {
    m_stop = true;
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
    char ident16[ContextFramework::DataSetIdent::kSize + 1] = {};
    std::memcpy(ident16, m_ident.value, ContextFramework::DataSetIdent::kSize);
    __android_log_print(ANDROID_LOG_INFO, kTag, "published %s %ld pending %ld attached %ld",
                        ident16, m_sequence.load(), m_pending.load(), m_stillAttached.load());
    return TestSource::DeactivateContext(ident, error);
  }

 private:
  void Run() {
    JNIEnv* env = nullptr;
    const bool attached = m_options.attach && m_vm &&
        m_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK;
    for (long i = 0; !m_stop && (m_options.count == 0 || i < m_options.count); ++i) {
      ContextFramework::Item item;
      item.dataSet = m_ident;
      char value[48];
      std::snprintf(value, sizeof value, "{\"seq\": %ld}", m_sequence.fetch_add(1));
      item.value = m_options.value ? m_options.value->c_str() : value;
      m_publisher->PublishContextUpdate(m_ident, item);
      if (attached) {
        if (env->ExceptionCheck()) {
          ++m_pending;
          env->ExceptionClear();
        }
      } else if (m_vm) {
        void* probe = nullptr;
        if (m_vm->GetEnv(&probe, JNI_VERSION_1_6) != JNI_EDETACHED) ++m_stillAttached;
      }
      if (m_options.intervalUs > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(m_options.intervalUs));
      }
    }
    if (attached) m_vm->DetachCurrentThread();
    if (!m_stop) host_plugin::logStep(kTag, kFinished);
  }

  Options m_options;
  JavaVM* m_vm = nullptr;
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_sequence{0};
  std::atomic<long> m_pending{0};
  std::atomic<long> m_stillAttached{0};
};

}  // namespace

HOST_PLUGIN_EXPORTS(ThreadsSource, kTag)
