// Every operation of the probe answers in a way a test can check from outside:
// it publishes an item naming the call, or fills an error record, or counts.
#include "probe_source.h"

#include <context/ISourceAccess.h>
#include <context/RefCount.h>
#include <vossel/Item.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

using namespace ContextFramework;

namespace {

std::atomic<int> g_constructed{0};
std::atomic<int> g_destroyed{0};
std::atomic<int> g_deallocated{0};
std::atomic<int> g_finalized{0};

class ProbeSource final : public ISourceAccess {
 public:
  explicit ProbeSource(ISourceEngineAccess* engineAccess) : m_engineAccess(engineAccess) {
    ++g_constructed;
  }
  ~ProbeSource() override { ++g_destroyed; }

  // Counts what comes back to this library's deallocation, so a test sees that
  // the last DropRef freed the memory here and not in the caller.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* memory) {
    ++g_deallocated;
    ::operator delete(memory);
  }

  int32_t AddRef() override { return m_refCount.Increment(); }
  int32_t DropRef() override {
    const int32_t count = m_refCount.Decrement();
    if (count == 0) delete this;
    return count;
  }

  bool ActivateContext(const SubscriptionTuplet& tuplet, const DataSetIdent& ident,
                       ISourcePublisher* publisher, CFError** error) override {
    if (std::strcmp(tuplet.identifier.c_str(), kProbeRefuseIdentifier) == 0) {
      SetError(error, kProbeErrorSource, kProbeErrorCode, kProbeErrorMessage);
      return false;
    }
    m_ident = ident;
    m_publisher = publisher;
    char text[200];
    std::snprintf(text, sizeof text, "ActivateContext %s %s %d", tuplet.identifier.c_str(),
                  tuplet.options.c_str(), tuplet.includeAllData ? 1 : 0);
    Publish(text);
    return true;
  }

  bool DeactivateContext(const DataSetIdent& ident, CFError** /*error*/) override {
    Publish("DeactivateContext");
    m_publisher = nullptr;
    return ident == m_ident;
  }

  // Calls every service the host lends, in slot order, and reports the answers.
  void UpdateContext() override {
    char text[200] = "UpdateContext without engine access";
    if (m_engineAccess && m_publisher) {
      IdentifierInfo info;
      const bool registered = m_engineAccess->RegisterIdentifier(info, nullptr);
      const bool deregistered = m_engineAccess->DeregisterIdentifier("gone", nullptr);
      m_engineAccess->NotifyIdentifierOnline("up");
      m_engineAccess->NotifyIdentifierOffline("down");
      IAccessor* engineAccessor = m_engineAccess->GetAccessorInterface(nullptr);
      IAccessor* publisherAccessor = m_publisher->GetAccessorInterface(nullptr);
      std::snprintf(text, sizeof text, "UpdateContext %d %d %p %p", registered ? 1 : 0,
                    deregistered ? 1 : 0, static_cast<void*>(engineAccessor),
                    static_cast<void*>(publisherAccessor));
    }
    Publish(text);
  }

 private:
  void Publish(const char* text) {
    if (!m_publisher) return;
    Item item;
    item.dataSet = m_ident;
    item.value = text;
    m_publisher->PublishContextUpdate(m_ident, item);
  }

  RefCount m_refCount;
  ISourceEngineAccess* m_engineAccess;
  ISourcePublisher* m_publisher = nullptr;
  DataSetIdent m_ident;
};

}  // namespace

CONTEXT_SOURCE_EXPORT ISourceAccess* CreateSourceInstance(ISourceEngineAccess* engineAccess,
                                                          CFError** /*error*/) {
  return new ProbeSource(engineAccess);
}

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) {
  ++g_finalized;
  return 1;
}

extern "C" __attribute__((visibility("default"))) void ProbeGetStats(ProbeStats* out) {
  *out = ProbeStats{g_constructed, g_destroyed, g_deallocated, g_finalized};
}
