// A source that consumes context Java serves: on activation it subscribes
// through the accessor its publisher hands out, for the activation's tuplet,
// as many times as the options say ("subscriptions=<n>", default 1). Each item
// Java delivers is published straight back under the source's identifier, so
// the publish target shows what reached the observer. Status changes are logged
// (tag "host_subscriber") as "status <action> <status> <message>".
// Deactivation removes every subscription of the observer.
#include <context/IAccessor.h>
#include <context/IItemObserver.h>
#include <context/ISubscription.h>
#include <host_plugin/TestSource.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kTag = "host_subscriber";

class SubscriberSource : public host_plugin::TestSource, private ContextFramework::IItemObserver {
 public:
  SubscriberSource() : TestSource(kTag) {}

  bool ActivateContext(const ContextFramework::SubscriptionTuplet& tuplet,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError** error) override {
    TestSource::ActivateContext(tuplet, ident, publisher, error);
    ContextFramework::IAccessor* accessor = publisher->GetAccessorInterface(error);
    m_subscription = accessor ? accessor->GetSubscriptionInterface(error) : nullptr;
    if (!m_subscription) {
      ContextFramework::SetError(error, 8, 1, "no subscription interface");
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_republishTo = publisher;
    }
    const char* wanted = std::strstr(tuplet.options.c_str(), "subscriptions=");
    const int subscriptions = wanted ? std::atoi(wanted + 14) : 1;
    for (int i = 0; i < subscriptions; ++i) {
      ContextFramework::DataSetIdent subscribed;
      if (!m_subscription->AddItemObserver(this, tuplet, &subscribed, error)) return false;
    }
    return true;
  }

  bool DeactivateContext(const ContextFramework::DataSetIdent& ident,
                         ContextFramework::CFError** error) override {
    const bool removed = m_subscription->RemoveAllItemObservers(this, error);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_republishTo = nullptr;
    }
    TestSource::DeactivateContext(ident, error);
    return removed;
  }

 private:
  void ItemReceived(const ContextFramework::Item& item) override {
    ContextFramework::Item copy = item;
    copy.dataSet = m_ident;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_republishTo) m_republishTo->PublishContextUpdate(m_ident, copy);
  }

  void SubscriptionStatus(const ContextFramework::DataSetIdent&,
                          const ContextFramework::CFSubscriptionState& state) override {
    __android_log_print(ANDROID_LOG_INFO, kTag, "status %d %d %s", state.action_code,
                        state.status_code, state.message.c_str());
  }

  ContextFramework::ISubscription* m_subscription = nullptr;
  std::mutex m_lock;  // guards m_republishTo against deliveries on Java's threads
  ContextFramework::ISourcePublisher* m_republishTo = nullptr;
};

}  // namespace

HOST_PLUGIN_EXPORTS(SubscriberSource, kTag)
