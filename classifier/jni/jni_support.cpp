// The JNI helpers shared by the classifier's natives.
#include "jni/jni_support.h"

#include <text/Utf8.h>

#include <new>

namespace classifier_jni {

jstring newJavaString(JNIEnv* env, std::string_view text) {
    // Paths and class names are bytes from files and the file system, not
    // necessarily UTF-8, and NewStringUTF would take malformed input for
    // modified UTF-8.
    std::u16string units;
    try {
        units = tarnel::text::utf8ToUtf16(text);
    } catch (const std::bad_alloc&) {
        const LocalRef<jclass> error(env, env->FindClass("java/lang/OutOfMemoryError"));
        if (error.get() != nullptr) {
            env->ThrowNew(error.get(), "no memory for a classifier string");
        }
        return nullptr;
    }
    static_assert(sizeof(jchar) == sizeof(char16_t));
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

namespace {

constexpr const char* kExceptionClass = "com/zelvo/context/provider/audio/ClassifierException";

}  // namespace

void throwClassifierException(JNIEnv* env, int32_t status, const std::string& message) {
    const LocalRef<jclass> cls(env, env->FindClass(kExceptionClass));
    if (cls.get() == nullptr) {
        return;
    }
    const jmethodID init = env->GetMethodID(cls.get(), "<init>", "(ILjava/lang/String;)V");
    if (init == nullptr) {
        return;
    }
    const LocalRef<jstring> text(env, newJavaString(env, message));
    if (text.get() == nullptr) {
        return;
    }
    const LocalRef<jobject> exception(env, env->NewObject(cls.get(), init, static_cast<jint>(status), text.get()));
    if (exception.get() != nullptr) {
        env->Throw(static_cast<jthrowable>(exception.get()));
    }
}

}  // namespace classifier_jni
