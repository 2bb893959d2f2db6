// Scoped JNI resources and look-ups that never leave a Java exception pending.
// Every routine here works through the JNIEnv of the calling thread only.
#ifndef TARNEL_JNI_JNIREFS_H
#define TARNEL_JNI_JNIREFS_H

#include <jni.h>
#include <text/Utf8.h>

#include <new>
#include <string>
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

// The characters of a Java string as standard UTF-8 (text/Utf8.h: a lone
// surrogate or U+0000 becomes U+FFFD), held for the scope; Get() is null when the
// string is null or cannot be read. Not GetStringUTFChars: its modified UTF-8
// would hand plug-ins and the file system supplementary characters as pairs of
// encoded surrogates.
class UtfChars {
 public:
  UtfChars(JNIEnv* env, jstring text) {
    if (!text) return;
    std::u16string units(static_cast<std::size_t>(env->GetStringLength(text)), u'\0');
    env->GetStringRegion(text, 0, static_cast<jsize>(units.size()),
                         reinterpret_cast<jchar*>(units.data()));
    if (ClearException(env)) return;
    try {
      m_chars = tarnel::text::utf16ToUtf8(units.data(), units.size());
      m_valid = true;
    } catch (const std::bad_alloc&) {
    }
  }
  UtfChars(const UtfChars&) = delete;
  UtfChars& operator=(const UtfChars&) = delete;

  const char* Get() const { return m_valid ? m_chars.c_str() : nullptr; }

 private:
  std::string m_chars;
  bool m_valid = false;
};

// A new Java string of UTF-8 text (null is taken as empty): decoded here, since
// NewStringUTF reads modified UTF-8 and breaks supplementary characters; bytes
// that are not UTF-8 become U+FFFD (text/Utf8.h). Empty on failure, with
// no exception pending.
inline LocalRef<jstring> NewString(JNIEnv* env, const char* text) {
  std::u16string units;
  try {
    units = tarnel::text::utf8ToUtf16(text ? text : "");
  } catch (const std::bad_alloc&) {
    return {};
  }
  static_assert(sizeof(jchar) == sizeof(char16_t));
  jstring result = env->NewString(reinterpret_cast<const jchar*>(units.data()),
                                  static_cast<jsize>(units.size()));
  if (!result) ClearException(env);
  return LocalRef<jstring>(env, result);
}

}  // namespace ContextFramework::jni

#endif
