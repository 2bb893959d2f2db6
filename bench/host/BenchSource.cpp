// The benchmark's source: it does nothing on its own, but hands the publisher it
// was activated with to the benchmark program (BenchSourcePublisher), whose
// threads then publish through it exactly as a plug-in's own threads would.
#include <context/ISourceAccess.h>
#include <context/RefCount.h>

#include <atomic>

namespace {

std::atomic<ContextFramework::ISourcePublisher*> g_publisher{nullptr};

class BenchSource : public ContextFramework::ISourceAccess {
 public:
  int32_t AddRef() override { return m_refCount.Increment(); }
  int32_t DropRef() override {
    const int32_t count = m_refCount.Decrement();
    if (count == 0) delete this;
    return count;
  }
  bool ActivateContext(const ContextFramework::SubscriptionTuplet&,
                       const ContextFramework::DataSetIdent&,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError**) override {
    g_publisher = publisher;
    return true;
  }
  bool DeactivateContext(const ContextFramework::DataSetIdent&, ContextFramework::CFError**) override {
    g_publisher = nullptr;
    return true;
  }
  void UpdateContext() override {}

 private:
  ~BenchSource() override = default;
  ContextFramework::RefCount m_refCount;
};

}  // namespace

CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess*, ContextFramework::CFError**) {
  return new BenchSource();
}

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) { return 1; }

// The publisher of the active source, null when none is active. The caller must
// stop publishing before it deactivates the source.
CONTEXT_SOURCE_EXPORT ContextFramework::ISourcePublisher* BenchSourcePublisher(void) {
  return g_publisher;
}
