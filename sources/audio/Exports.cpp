// The two functions the host looks up in this plug-in by name.
#include "AudioSource.h"

#include <android/log.h>

CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess* /*engineAccess*/, ContextFramework::CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_INFO, "AudioSource", "Context Source::CreateSourceInstance");
  return new audio_source::AudioSource;
}

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) { return 1; }
