// A plug-in without FinalizeSource: the host logs the missing export at
// deactivation and still releases the source and unloads the library.
#include <host_plugin/TestSource.h>

CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess*, ContextFramework::CFError**) {
  return new host_plugin::TestSource("host_no_finalize");
}
