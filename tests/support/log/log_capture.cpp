#include "support/log_capture.h"

#include <android/log_capture.h>

#include <algorithm>

namespace tarnel::test {

LogCapture::LogCapture() { tarnel_log_set_sink(&LogCapture::sink, this); }

LogCapture::~LogCapture() { tarnel_log_set_sink(nullptr, nullptr); }

void LogCapture::sink(void* ctx, int prio, const char* tag, const char* text) {
  auto* self = static_cast<LogCapture*>(ctx);
  std::lock_guard<std::mutex> guard(self->m_lock);
  self->m_lines.push_back(LogLine{prio, tag, text});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lines;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.clear();
}

int LogCapture::count(int priority, const std::string& tag, const std::string& text) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), LogLine{priority, tag, text}));
}

int LogCapture::countTag(const std::string& tag) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                        [&](const LogLine& l) { return l.tag == tag; }));
}

}  // namespace tarnel::test
