#include "Kelvane.h"

#include "KelvaneThread.h"
#include "RandomNumber.h"

#include <android/log.h>
#include <vossel/Item.h>

#include <cstdio>

namespace {
constexpr const char* kTag = "Kelvane";
constexpr int kPublishIntervalSeconds = 5;

// Stops and joins the publishing thread, then deletes it.
void StopThread(KelvaneThread*& thread) {
  if (!thread) return;
  thread->SignalStop(true);
  delete thread;
  thread = nullptr;
}
}  // namespace

Kelvane::Kelvane() = default;
Kelvane::~Kelvane() = default;

int32_t Kelvane::AddRef() { return m_refCount.Increment(); }

int32_t Kelvane::DropRef() {
  const int32_t count = m_refCount.Decrement();
  if (count == 0) delete this;
  return count;
}

bool Kelvane::ActivateContext(const ContextFramework::SubscriptionTuplet& /*tuplet*/,
                              const ContextFramework::DataSetIdent& ident,
                              ContextFramework::ISourcePublisher* publisher,
                              ContextFramework::CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Kelvane::ActivateContext");
  // A second activation without a deactivation in between replaces the running
  // thread instead of leaving it publishing into the previous publisher.
  StopThread(m_thread);
  m_dataSetIdent = ident;
  m_publisher = publisher;
  m_thread = new KelvaneThread(m_publisher, m_dataSetIdent, kPublishIntervalSeconds);
  m_thread->Start();
  return true;
}

bool Kelvane::DeactivateContext(const ContextFramework::DataSetIdent& /*ident*/,
                                ContextFramework::CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Kelvane::DeactivateContext");
  StopThread(m_thread);
  // The host deletes the publisher once this returns; a later UpdateContext must
  // not reach it.
  m_publisher = nullptr;
  return true;
}

void Kelvane::UpdateContext() {
  ContextFramework::Item item;
  item.value = GetRandomNumber();
  item.dataSet = m_dataSetIdent;
  if (m_publisher) m_publisher->PublishContextUpdate(m_dataSetIdent, item);
}

ContextFramework::String Kelvane::GetRandomNumber() {
  char text[kelvane::kNumberTextSize];
  std::snprintf(text, sizeof text, "{ \"randomNumber\": %i }", kelvane::DrawRandomNumber());
  return ContextFramework::String(text);
}

CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess* /*engineAccess*/, ContextFramework::CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Context Source::CreateSourceInstance");
  return new Kelvane;
}

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) { return 1; }
