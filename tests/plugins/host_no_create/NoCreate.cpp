// A plug-in without CreateSourceInstance: activation must fail before anything
// is created, and the host must unload it again.
#include <host_plugin/TestSource.h>

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) {
  host_plugin::logStep("host_no_create", host_plugin::kFinalized);
  return 1;
}
