// Desktop stand-in for the Android log: logcat-style lines on standard error,
// or every line handed to a sink that a test installed.
#include <android/log.h>
#include <android/log_capture.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
tarnel_log_sink g_sink = nullptr;
void* g_ctx = nullptr;

char priorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  std::string text;
  if (fmt) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int len = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (len < 0) {
      va_end(args);
      return len;
    }
    text.assign(static_cast<size_t>(len) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    text.resize(static_cast<size_t>(len));
  }

  std::lock_guard<std::mutex> guard(g_lock);
  if (g_sink) {
    g_sink(g_ctx, prio, tag ? tag : "", text.c_str());
  } else {
    std::fprintf(stderr, "%c/%s: %s\n", priorityLetter(prio), tag ? tag : "", text.c_str());
  }
  return static_cast<int>(text.size());
}

extern "C" void tarnel_log_set_sink(tarnel_log_sink sink, void* ctx) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sink = sink;
  g_ctx = ctx;
}
