// CreateSourceInstance returns null and fills the error record, which must reach
// the exception container unchanged (source 7, code 11). FinalizeSource must not run.
#include <host_plugin/TestSource.h>

CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess*, ContextFramework::CFError** error) {
  host_plugin::logStep("host_create_null", host_plugin::kCreated);
  ContextFramework::SetError(error, 7, 11, "no sensor for this source");
  return nullptr;
}

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) {
  host_plugin::logStep("host_create_null", host_plugin::kFinalized);
  return 1;
}
