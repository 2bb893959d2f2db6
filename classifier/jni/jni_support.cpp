// The JNI helpers shared by the classifier's natives.
#include "jni/jni_support.h"

#include <new>

namespace classifier_jni {

namespace {

// Appends the code point at text[i], advancing i; a byte that does not start a
// well-formed UTF-8 sequence becomes U+FFFD. Paths and class names are bytes
// from files and the file system, not necessarily UTF-8, and NewStringUTF would
// take malformed input for modified UTF-8.
void appendCodePoint(std::u16string& out, std::string_view text, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        out.push_back(lead);
        ++i;
        return;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, cp = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, cp = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
        valid = (byte(i + k) & 0xc0) == 0x80;
        cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
    if (!valid || cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        out.push_back(u'\ufffd');
        ++i;
        return;
    }
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
}

}  // namespace

jstring newJavaString(JNIEnv* env, std::string_view text) {
    std::u16string units;
    try {
        for (size_t i = 0; i < text.size();) {
            appendCodePoint(units, text, i);
        }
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
