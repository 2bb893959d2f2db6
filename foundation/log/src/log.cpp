// Desktop stand-in for the Android log: logcat-style lines on standard error,
// or every line handed to a sink that a test installed.
#include <android/log.h>
#include <android/log_capture.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex g_lock;
tarnel_log_sink g_sink = nullptr;
void* g_ctx = nullptr;

constexpr char kLetters[] = "??VDIWEFS";

char priorityLetter(int prio) {
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

// Without a setting only warnings and errors reach standard error: a library in
// a process of its own should not fill the terminal with its progress lines.
constexpr int kDefaultMinimum = ANDROID_LOG_WARN;

// Lowest priority written to standard error, from TARNEL_LOG_PRIORITY: a digit
// (2 verbose … 6 error, 8 silent) or the letter of logcat's filter (V D I W E F S);
// unset or unreadable: warnings and errors (5). Like logcat's filter it only
// trims what a person reads: a sink sees every line.
int minimumPriority() {
  static const int minimum = [] {
    const char* text = std::getenv("TARNEL_LOG_PRIORITY");
    if (!text || !text[0] || text[1]) return kDefaultMinimum;
    if (text[0] >= '0' && text[0] <= '8') return text[0] - '0';
    for (int prio = ANDROID_LOG_VERBOSE; prio <= ANDROID_LOG_SILENT; ++prio) {
      if (std::toupper(static_cast<unsigned char>(text[0])) == kLetters[prio]) return prio;
    }
    return kDefaultMinimum;
  }();
  return minimum;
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
  } else if (prio >= minimumPriority()) {
    std::fprintf(stderr, "%c/%s: %s\n", priorityLetter(prio), tag ? tag : "", text.c_str());
  }
  return static_cast<int>(text.size());
}

extern "C" void tarnel_log_set_sink(tarnel_log_sink sink, void* ctx) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sink = sink;
  g_ctx = ctx;
}
