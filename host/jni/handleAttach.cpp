/*
 * Asks the VM for the thread's environment and attaches the thread only when GetEnv reports it
 * detached; the destructor detaches only in that case.
 */
#include "jni/handleAttach.h"

#include <android/log.h>

namespace ContextFramework {

handleAttach::handleAttach(JavaVM* vm, JNIEnv** env) : m_attached(false), m_jvm(vm) {
  JNIEnv* found = nullptr;
  if (m_jvm) {
    const jint state = m_jvm->GetEnv(reinterpret_cast<void**>(&found), JNI_VERSION_1_2);
    if (state == JNI_EDETACHED) {
      if (m_jvm->AttachCurrentThread(reinterpret_cast<void**>(&found), nullptr) == JNI_OK) {
        m_attached = true;
      } else {
        found = nullptr;
        __android_log_print(ANDROID_LOG_ERROR, "JNITypeConversion", "Attach failed!");
      }
    } else if (state != JNI_OK) {
      // Any other GetEnv result, such as an unsupported version, yields a null environment without
      // attaching.
      found = nullptr;
    }
  }
  if (env) *env = found;
}

handleAttach::~handleAttach() {
  if (m_attached) m_jvm->DetachCurrentThread();
}

}  // namespace ContextFramework
