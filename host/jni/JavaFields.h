// Field access on one Java object by name and JNI signature, looked up on the
// object's own class at every call. A missing field is reported by the result,
// never by a pending exception.
#ifndef TARNEL_JNI_JAVAFIELDS_H
#define TARNEL_JNI_JAVAFIELDS_H

#include "jni/JniRefs.h"

#include <jni.h>
#include <vossel/String.h>

#include <cstdint>

namespace ContextFramework::jni {

inline constexpr char kStringSignature[] = "Ljava/lang/String;";

class JavaFields {
 public:
  // object must not be null; the class reference is held for the view's life.
  JavaFields(JNIEnv* env, jobject object)
      : m_env(env), m_object(object), m_class(env, env->GetObjectClass(object)) {}

  JNIEnv* Env() const { return m_env; }
  jobject Object() const { return m_object; }
  jclass Class() const { return m_class.Get(); }

  jfieldID Find(const char* name, const char* signature) const {
    return FindField(m_env, m_class.Get(), name, signature);
  }

  // Setters: false when the field does not exist (then nothing is written).
  bool SetBoolean(const char* name, bool value) {
    jfieldID id = Find(name, "Z");
    if (id) m_env->SetBooleanField(m_object, id, value ? JNI_TRUE : JNI_FALSE);
    return id != nullptr;
  }
  bool SetInt(const char* name, int32_t value) {
    jfieldID id = Find(name, "I");
    if (id) m_env->SetIntField(m_object, id, value);
    return id != nullptr;
  }
  bool SetLong(const char* name, int64_t value) {
    jfieldID id = Find(name, "J");
    if (id) m_env->SetLongField(m_object, id, value);
    return id != nullptr;
  }
  bool SetDouble(const char* name, double value) {
    jfieldID id = Find(name, "D");
    if (id) m_env->SetDoubleField(m_object, id, value);
    return id != nullptr;
  }
  bool SetObject(const char* name, const char* signature, jobject value) {
    jfieldID id = Find(name, signature);
    if (id) m_env->SetObjectField(m_object, id, value);
    return id != nullptr;
  }
  // Stores a new Java string of the UTF-8 text (see NewString); its local reference is
  // deleted before returning.
  bool SetString(const char* name, const char* text) {
    LocalRef<jstring> value = NewString(m_env, text);
    if (!value) return Find(name, kStringSignature) != nullptr;
    return SetObject(name, kStringSignature, value.Get());
  }

  // Getters: false when the field does not exist (then out is unchanged).
  bool GetBoolean(const char* name, bool& out) const {
    jfieldID id = Find(name, "Z");
    if (id) out = m_env->GetBooleanField(m_object, id) != JNI_FALSE;
    return id != nullptr;
  }
  bool GetInt(const char* name, int32_t& out) const {
    jfieldID id = Find(name, "I");
    if (id) out = m_env->GetIntField(m_object, id);
    return id != nullptr;
  }
  bool GetLong(const char* name, int64_t& out) const {
    jfieldID id = Find(name, "J");
    if (id) out = m_env->GetLongField(m_object, id);
    return id != nullptr;
  }
  bool GetDouble(const char* name, double& out) const {
    jfieldID id = Find(name, "D");
    if (id) out = m_env->GetDoubleField(m_object, id);
    return id != nullptr;
  }
  // The object held in the field (empty when null); *found tells whether the
  // field exists.
  LocalRef<jobject> GetObject(const char* name, const char* signature,
                              bool* found = nullptr) const {
    jfieldID id = Find(name, signature);
    if (found) *found = id != nullptr;
    if (!id) return {};
    return LocalRef<jobject>(m_env, m_env->GetObjectField(m_object, id));
  }

  enum class Text { kMissing, kNull, kCopied };
  // Copies the characters of a String field into out when it is not null.
  Text GetString(const char* name, String& out) const {
    bool found = false;
    LocalRef<jobject> value = GetObject(name, kStringSignature, &found);
    if (!found) return Text::kMissing;
    UtfChars chars(m_env, static_cast<jstring>(value.Get()));
    if (!chars.Get()) return Text::kNull;
    out = chars.Get();
    return Text::kCopied;
  }

 private:
  JNIEnv* m_env;
  jobject m_object;
  LocalRef<jclass> m_class;
};

}  // namespace ContextFramework::jni

#endif
