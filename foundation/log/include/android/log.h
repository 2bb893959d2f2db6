// The Android log call as the host and the plug-ins use it. On Android the
// platform header and library take this one's place.
#ifndef TARNEL_ANDROID_LOG_H
#define TARNEL_ANDROID_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,  // 3: progress
  ANDROID_LOG_INFO,   // 4
  ANDROID_LOG_WARN,   // 5: the lowest the desktop stand-in prints by default
  ANDROID_LOG_ERROR,  // 6: failures, warnings and refusals
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
} android_LogPriority;

// Logs one line: priority, tag and the printf-formatted text. Thread-safe.
// Returns the number of bytes of the formatted text, or a negative value on error.
__attribute__((visibility("default"), format(printf, 3, 4)))
int __android_log_print(int prio, const char* tag, const char* fmt, ...);

#ifdef __cplusplus
}
#endif

#endif
