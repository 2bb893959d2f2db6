// A source that, when activated, tries the services the host lends it and logs
// one line with what it saw (tag "host_probe"):
//   "probe same=<1|0> before=<n> after=<n> subscription=<1|0> register=<1|0>
//    deregister=<1|0> untouched=<1|0>"
// same: the publisher and the engine access hand out the same accessor;
// before/after: the accessor's count around four GetAccessorInterface calls;
// register/deregister: what the unsupported identifier services returned;
// untouched: no call wrote to an error pointer, whether it held a record or null.
#include <context/IAccessor.h>
#include <host_plugin/TestSource.h>

namespace {

constexpr const char* kTag = "host_probe";

// The accessor's count right now, read by taking and giving back a reference.
int32_t countOf(ContextFramework::IAccessor* accessor) {
  const int32_t count = accessor->AddRef() - 1;
  accessor->DropRef();
  return count;
}

class ProbeSource : public host_plugin::TestSource {
 public:
  explicit ProbeSource(ContextFramework::ISourceEngineAccess* engine)
      : TestSource(kTag), m_engine(engine) {}

  bool ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError** error) override {
    TestSource::ActivateContext(tuplet, ident, publisher, error);
    using namespace ContextFramework;
    CFError* held = nullptr;
    SetError(&held, 9, 9, "held by the caller");
    CFError* filled = held;
    CFError* clean = nullptr;

    IAccessor* fromEngine = m_engine->GetAccessorInterface(&filled);
    if (!fromEngine) {
      host_plugin::logStep(kTag, "probe no accessor");
      FreeError(held);
      return true;
    }
    const int32_t before = countOf(fromEngine);
    IAccessor* fromPublisher = publisher->GetAccessorInterface(&filled);
    IAccessor* again = m_engine->GetAccessorInterface(&clean);
    IAccessor* againFromPublisher = publisher->GetAccessorInterface(&clean);
    const int32_t after = countOf(fromEngine);
    const bool same = fromEngine == fromPublisher && fromEngine == again &&
                      fromEngine == againFromPublisher;
    const bool subscription = fromEngine->GetSubscriptionInterface(&clean) != nullptr;

    IdentifierInfo info;
    const String name("probe.identifier");
    const bool registered = m_engine->RegisterIdentifier(info, &filled) ||
                            m_engine->RegisterIdentifier(info, &clean);
    const bool deregistered = m_engine->DeregisterIdentifier(name, &filled) ||
                              m_engine->DeregisterIdentifier(name, &clean);
    m_engine->NotifyIdentifierOnline(name);
    m_engine->NotifyIdentifierOffline(name);
    const bool untouched = filled == held && clean == nullptr;

    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "probe same=%d before=%d after=%d subscription=%d register=%d "
                        "deregister=%d untouched=%d",
                        same, before, after, subscription, registered, deregistered, untouched);
    FreeError(held);
    return true;
  }

 private:
  ContextFramework::ISourceEngineAccess* m_engine;
};

}  // namespace

CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(
    ContextFramework::ISourceEngineAccess* engineAccess, ContextFramework::CFError**) {
  return new ProbeSource(engineAccess);
}

CONTEXT_SOURCE_EXPORT int FinalizeSource(void) {
  host_plugin::logStep(kTag, host_plugin::kFinalized);
  return 1;
}
