// The natives of the Java class com.zelvo.context.provider.audio.Classifier,
// bound by their exported names (the library has no load hook and registers
// nothing). Java keeps a ClassifierCPP's address as a long handle.
//
// openClassifier throws a ClassifierException carrying the engine's status and
// message. Arrays Java gets wrong throw what Java code expects of any method: a
// null array a NullPointerException, a block of samples that holds some but not
// one whole 128-sample frame, or a getter's array shorter than its result, an
// IllegalArgumentException; nothing is read or written then. Quietly returning
// 0 or writing nothing would read as "no speech" or leave stale values behind.
// A handle that initClassifier or openClassifier did not return, or one already
// freed, is ignored (the call returns 0, -1 or null as it says, or writes
// nothing). Only whole 128-sample frames of the samples are processed. Calls on one handle are
// serialised by the handle's own lock; calls on different handles run in
// parallel.
#include <jni.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jni/classifier_cpp.h"
#include "jni/jni_support.h"

static_assert(sizeof(jint) == sizeof(int32_t) && sizeof(jshort) == sizeof(int16_t) &&
                  sizeof(jfloat) == sizeof(float),
              "Java arrays are handed to the engine without conversion");

namespace {

using classifier_jni::LocalRef;
using classifier_jni::newJavaString;
using classifier_jni::StringChars;
using classifier_jni::throwClassifierException;

// The live handles. A call holds a use of its object for its length, so a
// freeClassifier racing with another call on the same handle (which Java must not
// do) still cannot destroy the object under that call: the object goes when the
// last use ends. Calls on different handles share the lock only for the look-up,
// never while the engine works.
class HandleRegistry {
public:
    // A use of the object behind a handle, or of nothing for 0, a freed or an
    // unknown handle.
    class Use {
    public:
        Use(HandleRegistry& registry, jlong handle)
            : m_registry(registry), m_handle(handle), m_object(registry.acquire(handle)) {}
        ~Use() {
            if (m_object != nullptr) {
                m_registry.release(m_handle);
            }
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        ClassifierCPP* operator->() const { return m_object; }
        explicit operator bool() const { return m_object != nullptr; }

    private:
        HandleRegistry& m_registry;
        jlong m_handle;
        ClassifierCPP* m_object;
    };

    jlong add(std::unique_ptr<ClassifierCPP> object) {
        const jlong handle = static_cast<jlong>(reinterpret_cast<intptr_t>(object.get()));
        const std::lock_guard<std::mutex> lock(m_lock);
        m_live[handle].object = std::move(object);
        return handle;
    }

    // Ends the handle: no new use finds it, and its object goes with the last use.
    void remove(jlong handle) {
        std::unique_ptr<ClassifierCPP> doomed;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            const auto it = m_live.find(handle);
            if (it == m_live.end() || it->second.freed) {
                return;
            }
            it->second.freed = true;
            if (it->second.users == 0) {
                doomed = std::move(it->second.object);
                m_live.erase(it);
            }
        }
        // The engine is released outside the lock.
    }

private:
    struct Entry {
        std::unique_ptr<ClassifierCPP> object;
        int32_t users = 0;   // calls using the object right now
        bool freed = false;  // freeClassifier has ended the handle
    };

    ClassifierCPP* acquire(jlong handle) {
        if (handle == 0) {
            return nullptr;
        }
        const std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_live.find(handle);
        if (it == m_live.end() || it->second.freed) {
            return nullptr;
        }
        ++it->second.users;
        return it->second.object.get();
    }

    void release(jlong handle) {
        std::unique_ptr<ClassifierCPP> doomed;
        const std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_live.find(handle);
        if (--it->second.users == 0 && it->second.freed) {
            doomed = std::move(it->second.object);
            m_live.erase(it);
        }
    }

    std::mutex m_lock;
    std::unordered_map<jlong, Entry> m_live;
};

// Created on first use, so loading the library does no work of its own, and never
// destroyed: a process ending through exit() (as a broken model file makes it do)
// must not tear the registry down under natives still running on other threads.
HandleRegistry& handles() {
    static HandleRegistry* const registry = new HandleRegistry;
    return *registry;
}

// The elements of a Java short array for reading during the scope. Released
// without copying back: the samples are never written, and copying back would
// overwrite whatever Java stored in the array meanwhile.
class ShortElements {
public:
    ShortElements(JNIEnv* env, jshortArray array)
        : m_env(env), m_array(array), m_elements(env->GetShortArrayElements(array, nullptr)) {}
    ~ShortElements() {
        if (m_elements != nullptr) {
            m_env->ReleaseShortArrayElements(m_array, m_elements, JNI_ABORT);
        }
    }
    ShortElements(const ShortElements&) = delete;
    ShortElements& operator=(const ShortElements&) = delete;

    const int16_t* get() const { return m_elements; }

private:
    JNIEnv* m_env;
    jshortArray m_array;
    jshort* m_elements;
};

// Raises a Java exception of class className (a JNI name) with message. When
// the VM cannot build it, the error it raised instead stays pending.
void throwJava(JNIEnv* env, const char* className, const std::string& message) {
    const LocalRef<jclass> cls(env, env->FindClass(className));
    if (cls.get() != nullptr) {
        env->ThrowNew(cls.get(), message.c_str());
    }
}

// Whether an array argument is given; otherwise raises NullPointerException.
bool given(JNIEnv* env, jarray array, const char* what) {
    if (array == nullptr) {
        throwJava(env, "java/lang/NullPointerException", std::string(what) + " is null");
    }
    return array != nullptr;
}

// Whether a getter's array (not null) can take `needed` values; otherwise
// raises IllegalArgumentException.
bool holds(JNIEnv* env, jarray array, int32_t needed, const char* what) {
    const jsize length = env->GetArrayLength(array);
    if (length < needed) {
        throwJava(env, "java/lang/IllegalArgumentException",
                  std::string(what) + " holds " + std::to_string(length) + " values; the result needs " +
                      std::to_string(needed));
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_zelvo_context_provider_audio_Classifier_initClassifier(
    JNIEnv* env, jobject, jstring directory, jint blockLen, jint numBlocks) {
    const StringChars chars(env, directory);
    return handles().add(std::make_unique<ClassifierCPP>(chars.get(), blockLen, numBlocks));
}

JNIEXPORT jint JNICALL Java_com_zelvo_context_provider_audio_Classifier_calculateBlock(
    JNIEnv* env, jobject, jshortArray samples, jlong handle) {
    if (!given(env, samples, "samples")) {
        return 0;
    }
    const HandleRegistry::Use c(handles(), handle);
    if (!c) {
        return 0;
    }
    const jsize count = env->GetArrayLength(samples);
    if (count == 0) {
        return 0;  // an empty block: no frame, no speech
    }
    if (count < kClassifierFrameLen) {
        throwJava(env, "java/lang/IllegalArgumentException",
                  "samples holds " + std::to_string(count) + " values, not one frame of " +
                      std::to_string(kClassifierFrameLen));
        return 0;
    }
    const ShortElements elements(env, samples);
    return elements.get() != nullptr ? c->calculateBlock(elements.get(), count) : 0;
}

JNIEXPORT void JNICALL Java_com_zelvo_context_provider_audio_Classifier_getResults(
    JNIEnv* env, jobject, jlong handle, jfloatArray results) {
    if (!given(env, results, "results")) {
        return;
    }
    const HandleRegistry::Use c(handles(), handle);
    if (!c || !holds(env, results, c->numClasses() + 3, "results")) {
        return;
    }
    // No C++ exception may cross into the VM: without memory for the values the
    // array is left as it is, like for any other call that cannot be served.
    try {
        const std::vector<float> values = c->results();
        env->SetFloatArrayRegion(results, 0, static_cast<jsize>(values.size()), values.data());
    } catch (const std::bad_alloc&) {
    }
}

JNIEXPORT void JNICALL Java_com_zelvo_context_provider_audio_Classifier_getFrameEnergy(
    JNIEnv* env, jobject, jlong handle, jfloatArray levels) {
    if (!given(env, levels, "levels")) {
        return;
    }
    const HandleRegistry::Use c(handles(), handle);
    if (!c || !holds(env, levels, c->numFrames, "levels")) {
        return;
    }
    // Levels in dB, despite the method's name.
    c->withFrameLevels([&](const float* values, int32_t count) {
        env->SetFloatArrayRegion(levels, 0, count, values);
    });
}

JNIEXPORT void JNICALL Java_com_zelvo_context_provider_audio_Classifier_getFrameVad(
    JNIEnv* env, jobject, jlong handle, jintArray vad) {
    if (!given(env, vad, "vad")) {
        return;
    }
    const HandleRegistry::Use c(handles(), handle);
    if (!c || !holds(env, vad, c->numFrames, "vad")) {
        return;
    }
    c->withFrameVad([&](const int32_t* values, int32_t count) {
        env->SetIntArrayRegion(vad, 0, count, values);
    });
}

JNIEXPORT jlong JNICALL Java_com_zelvo_context_provider_audio_Classifier_openClassifier(
    JNIEnv* env, jclass, jstring directory, jint blockLen, jint numBlocks) {
    const StringChars chars(env, directory);
    if (directory != nullptr && chars.get() == nullptr) {
        return 0;  // the VM could not give the characters: its OutOfMemoryError is pending
    }
    ClassifierCPP::Failure failure;
    try {
        std::unique_ptr<ClassifierCPP> object = ClassifierCPP::open(chars.get(), blockLen, numBlocks, failure);
        if (object) {
            return handles().add(std::move(object));
        }
    } catch (const std::bad_alloc&) {
        // The registry could not take the handle; the object is already released.
        failure.status = CLASSIFIER_FILE_OUT_OF_MEMORY;
        failure.message = "Out of memory for the classifier's handle";
    }
    throwClassifierException(env, failure.status, failure.message);
    return 0;
}

JNIEXPORT void JNICALL Java_com_zelvo_context_provider_audio_Classifier_setFrameMarks(
    JNIEnv*, jclass, jlong handle, jboolean on) {
    const HandleRegistry::Use c(handles(), handle);
    if (c) {
        c->setFrameMarks(on == JNI_TRUE);
    }
}

JNIEXPORT jint JNICALL Java_com_zelvo_context_provider_audio_Classifier_setSensitivity(
    JNIEnv*, jclass, jlong handle, jint level) {
    const HandleRegistry::Use c(handles(), handle);
    return c ? c->setSensitivity(level) : CLASSIFIER_FILE_BAD_ARGUMENT;
}

JNIEXPORT jint JNICALL Java_com_zelvo_context_provider_audio_Classifier_getNumClasses(
    JNIEnv*, jclass, jlong handle) {
    const HandleRegistry::Use c(handles(), handle);
    return c ? c->numClasses() : -1;
}

JNIEXPORT jobjectArray JNICALL Java_com_zelvo_context_provider_audio_Classifier_getClassNames(
    JNIEnv* env, jclass, jlong handle) {
    const HandleRegistry::Use c(handles(), handle);
    if (!c) {
        return nullptr;
    }
    std::vector<std::string> names;
    try {
        names = c->classNames();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    if (stringClass.get() == nullptr) {
        return nullptr;
    }
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(names.size()), stringClass.get(), nullptr);
    if (array == nullptr) {
        return nullptr;
    }
    for (size_t k = 0; k < names.size(); ++k) {
        const LocalRef<jstring> name(env, newJavaString(env, names[k]));
        if (name.get() == nullptr) {
            env->DeleteLocalRef(array);
            return nullptr;  // OutOfMemoryError pending
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(k), name.get());
    }
    return array;
}

JNIEXPORT void JNICALL Java_com_zelvo_context_provider_audio_Classifier_freeClassifier(
    JNIEnv*, jobject, jlong handle) {
    handles().remove(handle);
}

}  // extern "C"
