// DeactivateContext fails with an error record (source 6, code 4). The host must
// still finalise, release and unload, return false and store the record.
#include <host_plugin/TestSource.h>

namespace {

constexpr const char* kTag = "host_deactivate_fails";

class StubbornSource : public host_plugin::TestSource {
 public:
  StubbornSource() : TestSource(kTag) {}
  bool DeactivateContext(const ContextFramework::DataSetIdent& ident,
                         ContextFramework::CFError** error) override {
    TestSource::DeactivateContext(ident, error);
    ContextFramework::SetError(error, 6, 4, "source could not stop cleanly");
    return false;
  }
};

}  // namespace

HOST_PLUGIN_EXPORTS(StubbornSource, kTag)
