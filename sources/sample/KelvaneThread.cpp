/*
 * Runs the sample's timer thread: InitRun records the thread's id so IsCurrentThread can tell a
 * call from inside a publish, and StopFromWithin clears the publisher so the remaining event
 * publishes nothing.
 */
#include "KelvaneThread.h"

#include "RandomNumber.h"

#include <android/log.h>
#include <vossel/Item.h>

#include <cstdio>

namespace {
constexpr const char* kTag = "KelvaneThread";
}  // namespace

KelvaneThread::KelvaneThread(ContextFramework::ISourcePublisher* publisher,
                             ContextFramework::DataSetIdent& ident, int interval)
    : m_publisher(publisher), m_dataSetIdent(ident) {
  SetTimerEventInterval(interval);
}

KelvaneThread::~KelvaneThread() = default;

bool KelvaneThread::InitRun() {
  // Stored before the base InitRun starts the timer, so a ProcessEvent that ends up calling
  // IsCurrentThread already finds the id.
  m_threadId.store(std::this_thread::get_id());
  return CEventProcessingThread::InitRun();
}

bool KelvaneThread::IsCurrentThread() const {
  // Before the thread runs, the stored id is the default one, which equals no running thread's id.
  return m_threadId.load() == std::this_thread::get_id();
}

void KelvaneThread::StopFromWithin() {
  // Read only on this thread, by ProcessEvent: no other thread sees the change.
  m_publisher = nullptr;
  SignalStop(false);
}

bool KelvaneThread::ProcessEvent() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "KelvaneThread::ProcessEvent- Publishing item");
  ContextFramework::Item item;
  item.value = GetRandomNumber();
  item.dataSet = m_dataSetIdent;
  // After StopFromWithin the item is still built but goes nowhere.
  if (m_publisher) {
    m_publisher->PublishContextUpdate(m_dataSetIdent, item);
    __android_log_print(ANDROID_LOG_INFO, kTag, "KelvaneThread::ProcessEvent - Published");
  }
  return true;
}

ContextFramework::String KelvaneThread::GetRandomNumber() {
  char text[kelvane::kNumberTextSize];
  std::snprintf(text, sizeof text, "{ \"value\": [{ \"randomNumber\": %i }] }",
                kelvane::DrawRandomNumber());
  return ContextFramework::String(text);
}
