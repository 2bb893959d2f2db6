// A source that does nothing, shipped without FinalizeSource: a host must still
// be able to create, activate, deactivate and release it.
#include <context/ISourceAccess.h>
#include <context/RefCount.h>

using namespace ContextFramework;

namespace {

class QuietSource final : public ISourceAccess {
 public:
  int32_t AddRef() override { return m_refCount.Increment(); }
  int32_t DropRef() override {
    const int32_t count = m_refCount.Decrement();
    if (count == 0) delete this;
    return count;
  }
  bool ActivateContext(const SubscriptionTuplet&, const DataSetIdent&, ISourcePublisher*,
                       CFError**) override {
    return true;
  }
  bool DeactivateContext(const DataSetIdent&, CFError**) override { return true; }
  void UpdateContext() override {}

 private:
  RefCount m_refCount;
};

}  // namespace

CONTEXT_SOURCE_EXPORT ISourceAccess* CreateSourceInstance(ISourceEngineAccess*, CFError**) {
  return new QuietSource;
}
