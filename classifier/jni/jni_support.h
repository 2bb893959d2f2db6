// Scoped JNI helpers shared by the classifier's natives (the frame API's
// Classifier class and the streaming API's ClassifierStream class): owners that
// release what the VM handed out, Java strings from bytes that need not be
// UTF-8, and the checked exception both classes throw.
#ifndef CLASSIFIER_JNI_JNI_SUPPORT_H
#define CLASSIFIER_JNI_JNI_SUPPORT_H

#include <jni.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace classifier_jni {

// The modified-UTF-8 characters of a Java string for the scope; null for a null
// string (or when the VM cannot provide them).
class StringChars {
public:
    StringChars(JNIEnv* env, jstring text)
        : m_env(env), m_text(text), m_chars(text != nullptr ? env->GetStringUTFChars(text, nullptr) : nullptr) {}
    ~StringChars() {
        if (m_chars != nullptr) {
            m_env->ReleaseStringUTFChars(m_text, m_chars);
        }
    }
    StringChars(const StringChars&) = delete;
    StringChars& operator=(const StringChars&) = delete;

    const char* get() const { return m_chars; }

private:
    JNIEnv* m_env;
    jstring m_text;
    const char* m_chars;
};

// A JNI local reference deleted at the end of the scope.
template <typename T>
class LocalRef {
public:
    LocalRef(JNIEnv* env, T ref) : m_env(env), m_ref(ref) {}
    ~LocalRef() {
        if (m_ref != nullptr) {
            m_env->DeleteLocalRef(m_ref);
        }
    }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;

    T get() const { return m_ref; }

private:
    JNIEnv* m_env;
    T m_ref;
};

// A Java string of text read as UTF-8 (a byte that does not start a
// well-formed sequence becomes U+FFFD); null with an OutOfMemoryError pending
// when the VM cannot make it.
jstring newJavaString(JNIEnv* env, std::string_view text);

// Raises com.zelvo.context.provider.audio.ClassifierException(status, message)
// in Java. When the VM cannot build it, the error it raised instead (class not
// found, out of memory) stays pending.
void throwClassifierException(JNIEnv* env, int32_t status, const std::string& message);

}  // namespace classifier_jni

#endif
