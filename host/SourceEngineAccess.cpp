/*
 * Implements the engine access given to an activated source. The constructor builds the Accessor
 * this object owns, and GetAccessorInterface lends it out. The four identifier-registration
 * services only log an error and refuse. An intrusive reference count decides when the object
 * deletes itself.
 */
#include "SourceEngineAccess.h"

#include <android/log.h>

#include "subscription/Accessor.h"

namespace ContextFramework {

namespace {

constexpr const char* kTag = "SourceEngineAccess";

void logError(const char* text) { __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text); }

}  // namespace

SourceEngineAccess::SourceEngineAccess(JavaVM* vm, JNIEnv* env) {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s",
                      "SourceEngineAccess::SourceEngineAccess - Creating new instance");
  m_accessor = CFRef<Accessor>::Adopt(new Accessor(vm, env));
}

SourceEngineAccess::~SourceEngineAccess() {
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s",
                      "SourceEngineAccess::~SourceEngineAccess - removing instance");
}

bool SourceEngineAccess::RegisterIdentifier(const IdentifierInfo&, CFError**) {
  logError("RegisterIdentifier NOT SUPPORTED");
  return false;
}

bool SourceEngineAccess::DeregisterIdentifier(const String&, CFError**) {
  logError("DeregisterIdentifier NOT SUPPORTED");
  return false;
}

void SourceEngineAccess::NotifyIdentifierOnline(const String&) {
  logError("NotifyIdentifierOnline NOT SUPPORTED");
}

void SourceEngineAccess::NotifyIdentifierOffline(const String&) {
  logError("NotifyIdentifierOffline NOT SUPPORTED");
}

IAccessor* SourceEngineAccess::GetAccessorInterface(CFError**) { return m_accessor.Get(); }

int32_t SourceEngineAccess::AddRef() { return m_refCount.Increment(); }

int32_t SourceEngineAccess::DropRef() {
  const int32_t count = m_refCount.Decrement();
  // The returned count comes from the decrement itself and not from m_refCount, because after
  // delete this the member no longer exists. The object is destroyed on whichever thread drops the
  // last reference.
  if (count == 0) delete this;
  return count;
}

}  // namespace ContextFramework
