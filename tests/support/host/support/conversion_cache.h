// The host's Java value cache for tests that link the host code statically: in the
// product JNI_OnLoad fills it once; here the first test that needs it does.
#ifndef TARNEL_TEST_SUPPORT_CONVERSION_CACHE_H
#define TARNEL_TEST_SUPPORT_CONVERSION_CACHE_H

#include "jni/JNITypesConversion.h"

#include <mutex>

namespace tarnel::test {

inline void ensureConversionCache(JNIEnv* env) {
  static std::once_flag once;
  std::call_once(once, [env] { ContextFramework::JNITypesConversion::init(env); });
}

}  // namespace tarnel::test

#endif
