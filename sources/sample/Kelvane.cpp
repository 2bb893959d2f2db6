#include "Kelvane.h"

#include "KelvaneThread.h"
#include "RandomNumber.h"

#include <android/log.h>
#include <vossel/Item.h>

#include <dlfcn.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {
constexpr const char* kTag = "Kelvane";
constexpr int kPublishIntervalSeconds = 5;

// Keeps this library mapped for the rest of the process. Called when a thread of
// it that could not be joined (the caller itself) is still running its code and
// the host is about to release the source and unload the library: the unload
// must not unmap code this thread will return into. The handle is never closed.
void PinLibrary() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&PinLibrary), &info) != 0 && info.dli_fname) {
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}
}  // namespace

Kelvane::Kelvane() = default;
Kelvane::~Kelvane() {
  if (!m_retired) return;
  if (m_retired->IsCurrentThread()) {
    // Released from inside the retired thread's own publish: it cannot be joined
    // or deleted here, and returns into this library once the host is done. Its
    // object stays alive (reachable) for as long as the pinned library.
    PinLibrary();
    static auto* kept = new std::vector<KelvaneThread*>;
    kept->push_back(m_retired);
    return;
  }
  EndThread(m_retired);
}

void Kelvane::EndThread(KelvaneThread* thread) {
  if (!thread) return;
  if (!thread->IsCurrentThread()) {
    thread->SignalStop(true);
    delete thread;
    return;
  }
  // A thread cannot join itself (and deleting it here would pull its object
  // from under the event it is still in): it is told to stop and kept until a
  // call on another thread can join it.
  thread->StopFromWithin();
  KelvaneThread* older = std::exchange(m_retired, thread);
  EndThread(older);  // not this thread's: joined now
}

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
  EndThread(std::exchange(m_thread, nullptr));
  EndThread(std::exchange(m_retired, nullptr));
  m_dataSetIdent = ident;
  m_publisher = publisher;
  m_thread = new KelvaneThread(m_publisher, m_dataSetIdent, kPublishIntervalSeconds);
  m_thread->Start();
  return true;
}

bool Kelvane::DeactivateContext(const ContextFramework::DataSetIdent& /*ident*/,
                                ContextFramework::CFError** /*error*/) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Kelvane::DeactivateContext");
  EndThread(std::exchange(m_thread, nullptr));
  if (m_retired && !m_retired->IsCurrentThread()) EndThread(std::exchange(m_retired, nullptr));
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
