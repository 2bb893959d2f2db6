// Owns one JNI global reference for as long as a native object needs a Java
// object across calls and threads. It is deleted through whichever thread lets
// go of it, attached for the deletion if it was not (handleAttach).
#ifndef TARNEL_GLOBALREF_H
#define TARNEL_GLOBALREF_H

#include <jni.h>

#include "jni/handleAttach.h"

namespace ContextFramework {

class GlobalRef {
 public:
  // A new global reference to object (may be null) made through env, the calling
  // thread's environment; vm is used to delete it later from any thread.
  GlobalRef(JavaVM* vm, JNIEnv* env, jobject object)
      : m_jvm(vm), m_ref(object ? env->NewGlobalRef(object) : nullptr) {}
  ~GlobalRef() { Reset(); }
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;

  jobject Get() const { return m_ref; }

  // Deletes the reference now.
  void Reset() {
    if (!m_ref) return;
    JNIEnv* env = nullptr;
    handleAttach attach(m_jvm, &env);
    if (env) env->DeleteGlobalRef(m_ref);
    m_ref = nullptr;
  }

 private:
  JavaVM* m_jvm;
  jobject m_ref;
};

}  // namespace ContextFramework

#endif
