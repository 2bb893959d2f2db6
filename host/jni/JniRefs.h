// Scoped JNI resources and look-ups that never leave a Java exception pending.
// Every routine here works through the JNIEnv of the calling thread only.
#ifndef TARNEL_JNI_JNIREFS_H
#define TARNEL_JNI_JNIREFS_H

#include <jni.h>

#include <utility>

namespace ContextFramework::jni {

// True when a Java exception was pending; it is cleared, so the next JNI call is
// legal. Also marks the exception as checked for -Xcheck:jni.
inline bool ClearException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

// Owns one JNI local reference of the calling thread and deletes it on scope exit,
// so Create and Write routines can run many times on a thread the host attached
// itself without filling its local reference table.
template <typename T = jobject>
class LocalRef {
 public:
  LocalRef() = default;
  LocalRef(JNIEnv* env, T ref) : m_env(env), m_ref(ref) {}
  ~LocalRef() { Reset(); }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  LocalRef(LocalRef&& other) noexcept
      : m_env(other.m_env), m_ref(std::exchange(other.m_ref, nullptr)) {}
  LocalRef& operator=(LocalRef&& other) noexcept {
    if (this != &other) {
      Reset();
      m_env = other.m_env;
      m_ref = std::exchange(other.m_ref, nullptr);
    }
    return *this;
  }

  T Get() const { return m_ref; }
  explicit operator bool() const { return m_ref != nullptr; }
  // Hands the reference to the caller, who then deletes it.
  T Release() { return std::exchange(m_ref, nullptr); }
  void Reset() {
    if (T ref = std::exchange(m_ref, nullptr)) m_env->DeleteLocalRef(ref);
  }

 private:
  JNIEnv* m_env = nullptr;
  T m_ref = nullptr;
};

// Field and method look-ups: null when absent, with the NoSuchFieldError or
// NoSuchMethodError the VM raised already cleared. These calls run on every
// publish, so the exception is consulted only when the result says the call
// failed: JNI raises one exactly then.
inline jfieldID FindField(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  if (!cls) return nullptr;
  jfieldID id = env->GetFieldID(cls, name, signature);
  if (!id) ClearException(env);
  return id;
}

inline jmethodID FindMethod(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  if (!cls) return nullptr;
  jmethodID id = env->GetMethodID(cls, name, signature);
  if (!id) ClearException(env);
  return id;
}

inline jmethodID FindStaticMethod(JNIEnv* env, jclass cls, const char* name,
                                  const char* signature) {
  if (!cls) return nullptr;
  jmethodID id = env->GetStaticMethodID(cls, name, signature);
  if (!id) ClearException(env);
  return id;
}

// A class by its JNI name ("a/b/C"); empty when it cannot be found.
inline LocalRef<jclass> FindClass(JNIEnv* env, const char* name) {
  jclass cls = env->FindClass(name);
  if (!cls) ClearException(env);
  return LocalRef<jclass>(env, cls);
}

// The modified-UTF-8 characters of a Java string, released as soon as the
// scope ends; Get() is null when the string is null or cannot be read.
class UtfChars {
 public:
  UtfChars(JNIEnv* env, jstring text) : m_env(env), m_text(text) {
    if (!m_text) return;
    m_chars = env->GetStringUTFChars(m_text, nullptr);
    if (!m_chars) ClearException(env);
  }
  ~UtfChars() {
    if (m_chars) m_env->ReleaseStringUTFChars(m_text, m_chars);
  }
  UtfChars(const UtfChars&) = delete;
  UtfChars& operator=(const UtfChars&) = delete;

  const char* Get() const { return m_chars; }

 private:
  JNIEnv* m_env;
  jstring m_text;
  const char* m_chars = nullptr;
};

// A new Java string of modified-UTF-8 text (null is taken as empty); empty on failure.
inline LocalRef<jstring> NewString(JNIEnv* env, const char* text) {
  jstring result = env->NewStringUTF(text ? text : "");
  if (!result) ClearException(env);
  return LocalRef<jstring>(env, result);
}

}  // namespace ContextFramework::jni

#endif
