// A source that throws a C++ exception from one of its calls, chosen when it is
// built (HOST_THROWS_AT): 1 CreateSourceInstance, 2 ActivateContext,
// 3 DeactivateContext, 4 FinalizeSource, 5 its last DropRef (after deleting
// itself). Odd calls throw a std::runtime_error, even ones a type of the plug-in's
// own that only catch (...) stops. DeactivateContext stores an error record of
// its own first (source 6, code 4), which the host's error is to replace.
#include <host_plugin/TestSource.h>

#include <stdexcept>

namespace {

constexpr const char* kTag = HOST_THROWS_TAG;
enum Call { kCreate = 1, kActivate, kDeactivate, kFinalize, kRelease };

struct PluginFault {  // not a std::exception
  int call;
};

void throwAt(Call call) {
  if (call != HOST_THROWS_AT) return;
  host_plugin::logStep(kTag, "throwing");
  if (call % 2 == 1) throw std::runtime_error("plug-in failure");
  throw PluginFault{call};
}

class ThrowingSource : public host_plugin::TestSource {
 public:
  ThrowingSource() : TestSource(kTag) {}

  int32_t DropRef() override {
    const int32_t count = TestSource::DropRef();
    if (count == 0) throwAt(kRelease);
    return count;
  }
  bool ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError** error) override {
    TestSource::ActivateContext(tuplet, ident, publisher, error);
    throwAt(kActivate);
    return true;
  }
  bool DeactivateContext(const ContextFramework::DataSetIdent& ident,
                         ContextFramework::CFError** error) override {
    TestSource::DeactivateContext(ident, error);
    if (HOST_THROWS_AT == kDeactivate) {
      ContextFramework::SetError(error, 6, 4, "the plug-in's own record");
    }
    throwAt(kDeactivate);
    return true;
  }
};

}  // namespace

CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess*, ContextFramework::CFError**) {
  throwAt(kCreate);
  return new ThrowingSource();
}

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) {
  host_plugin::logStep(kTag, host_plugin::kFinalized);
  throwAt(kFinalize);
  return 1;
}
