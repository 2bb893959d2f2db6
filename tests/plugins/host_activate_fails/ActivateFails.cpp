// ActivateContext fails with an error record (source 5, code 2). The host must
// hand the record to Java, drop the source (its destructor logs) and unload.
#include <host_plugin/TestSource.h>

namespace {

constexpr const char* kTag = "host_activate_fails";

class FailingSource : public host_plugin::TestSource {
 public:
  FailingSource() : TestSource(kTag) {}
  bool ActivateContext(const ContextFramework::SubscriptionTuplet&,
                       const ContextFramework::DataSetIdent&,
                       ContextFramework::ISourcePublisher*,
                       ContextFramework::CFError** error) override {
    host_plugin::logStep(kTag, host_plugin::kActivated);
    ContextFramework::SetError(error, 5, 2, "activation refused by the source");
    return false;
  }
};

}  // namespace

HOST_PLUGIN_EXPORTS(FailingSource, kTag)
