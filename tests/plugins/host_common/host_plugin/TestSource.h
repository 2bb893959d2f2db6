// A minimal context source for the host's test plug-ins: counted like every source,
// it logs each step of its life under the plug-in's tag so a test can see which
// calls the host made and in which order. Plug-ins override only what they show.
#ifndef HOST_PLUGIN_TESTSOURCE_H
#define HOST_PLUGIN_TESTSOURCE_H

#include <android/log.h>
#include <context/ISourceAccess.h>
#include <context/RefCount.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace host_plugin {

// Log lines every test plug-in writes (priority 4, tag: the plug-in's name).
inline constexpr const char* kCreated = "CreateSourceInstance";
inline constexpr const char* kActivated = "ActivateContext";
inline constexpr const char* kDeactivated = "DeactivateContext";
inline constexpr const char* kFinalized = "FinalizeSource";
inline constexpr const char* kDestroyed = "destroyed";

inline void logStep(const char* tag, const char* step) {
  __android_log_print(ANDROID_LOG_INFO, tag, "%s", step);
}

// The text after "key=" in a tuplet's options ("key=value" words separated by
// blanks or ';'), or nothing when the key is absent.
inline std::optional<std::string> optionText(const std::string& options, const std::string& key) {
  size_t pos = 0;
  while (pos < options.size()) {
    size_t end = options.find_first_of(" ;", pos);
    if (end == std::string::npos) end = options.size();
    if (options.compare(pos, key.size() + 1, key + "=") == 0 && pos + key.size() + 1 <= end) {
      return options.substr(pos + key.size() + 1, end - pos - key.size() - 1);
    }
    pos = end + 1;
  }
  return std::nullopt;
}

// The number after "key=", or fallback when the key is absent.
inline long optionValue(const std::string& options, const std::string& key, long fallback) {
  const std::optional<std::string> text = optionText(options, key);
  return text ? std::strtol(text->c_str(), nullptr, 10) : fallback;
}

class TestSource : public ContextFramework::ISourceAccess {
 public:
  explicit TestSource(const char* tag) : m_tag(tag) { logStep(m_tag, kCreated); }

  int32_t AddRef() override { return m_refCount.Increment(); }
  int32_t DropRef() override {
    const int32_t count = m_refCount.Decrement();
    if (count == 0) delete this;
    return count;
  }

  bool ActivateContext(const ContextFramework::SubscriptionTuplet&,
                       const ContextFramework::DataSetIdent& ident,
                       ContextFramework::ISourcePublisher* publisher,
                       ContextFramework::CFError**) override {
    logStep(m_tag, kActivated);
    m_ident = ident;
    m_publisher = publisher;
    return true;
  }
  bool DeactivateContext(const ContextFramework::DataSetIdent&,
                         ContextFramework::CFError**) override {
    logStep(m_tag, kDeactivated);
    m_publisher = nullptr;
    return true;
  }
  void UpdateContext() override {}

 protected:
  ~TestSource() override { logStep(m_tag, kDestroyed); }

  const char* m_tag;
  ContextFramework::DataSetIdent m_ident;
  ContextFramework::ISourcePublisher* m_publisher = nullptr;

 private:
  ContextFramework::RefCount m_refCount;
};

}  // namespace host_plugin

// The two exports of a plug-in whose source is made by `new SourceType()` and
// whose FinalizeSource only logs under tag.
#define HOST_PLUGIN_EXPORTS(SourceType, tag)                                       \
  CONTEXT_SOURCE_EXPORT ContextFramework::ISourceAccess* CreateSourceInstance(      \
      ContextFramework::ISourceEngineAccess*, ContextFramework::CFError**) {        \
    return new SourceType();                                                        \
  }                                                                                 \
  CONTEXT_SOURCE_EXPORT int FinalizeSource(void) {                                  \
    host_plugin::logStep(tag, host_plugin::kFinalized);                             \
    return 1;                                                                       \
  }

#endif
