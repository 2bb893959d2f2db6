// Test hook of the desktop log layer: every line any library of the process logs
// through __android_log_print goes to the installed sink instead of standard error.
#ifndef TARNEL_ANDROID_LOG_CAPTURE_H
#define TARNEL_ANDROID_LOG_CAPTURE_H

#ifdef __cplusplus
extern "C" {
#endif

// Receives one logged line; text is the formatted message without a line end.
// Called on the logging thread with the layer's lock held: keep it short and do not log from it.
typedef void (*tarnel_log_sink)(void* ctx, int prio, const char* tag, const char* text);

// Installs sink (null restores the standard-error writer). Thread-safe.
__attribute__((visibility("default")))
void tarnel_log_set_sink(tarnel_log_sink sink, void* ctx);

#ifdef __cplusplus
}
#endif

#endif
