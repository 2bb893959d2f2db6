// The benchmark's source: on activation, threads=<n> threads of its own each
// publish count=<items> copies of one item as fast as they can, attached to the
// VM for the whole run when attach=1 (else the publisher attaches per call).
#include <BenchItem.h>
#include <context/ISourceAccess.h>
#include <context/RefCount.h>
#include <jni.h>

#include <thread>
#include <vector>

namespace {

class BenchSource : public ContextFramework::ISourceAccess {
 public:
  int32_t AddRef() override { return m_refCount.Increment(); }
  int32_t DropRef() override {
    const int32_t count = m_refCount.Decrement();
    if (count == 0) delete this;
    return count;
  }

  bool ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError**) override {
    const host_bench::RunOptions options = host_bench::parseRunOptions(tuplet.options.c_str());
    for (int t = 0; t < options.threads; ++t) {
      m_threads.emplace_back([=] {
        JavaVM* vm = nullptr;
        jsize found = 0;
        JNIEnv* env = nullptr;
        const bool attached = options.attach && JNI_GetCreatedJavaVMs(&vm, 1, &found) == JNI_OK &&
            found == 1 && vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK;
        const ContextFramework::Item item = host_bench::benchItem(ident);
        for (long i = 0; i < options.count; ++i) publisher->PublishContextUpdate(ident, item);
        if (attached) vm->DetachCurrentThread();
      });
    }
    return true;
  }

  bool DeactivateContext(const ContextFramework::DataSetIdent&, ContextFramework::CFError**) override {
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
    return true;
  }
  void UpdateContext() override {}

 private:
  ~BenchSource() override = default;

  ContextFramework::RefCount m_refCount;
  std::vector<std::thread> m_threads;
};

}  // namespace

CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess*, ContextFramework::CFError**) {
  return new BenchSource();
}

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) { return 1; }
