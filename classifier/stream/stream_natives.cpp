// The natives of com.zelvo.context.provider.audio.ClassifierStream, bound by
// their exported names. They are private to that class, which keeps the handle,
// passes only a live one and serialises calls on it (its methods are
// synchronized), so they check no handle themselves. Samples are copied out of
// Java arrays in pieces of fixed size: nothing stays pinned while the engine
// works, and memory does not grow with what Java pushes at once.
#include <jni.h>

#include <array>
#include <cstdint>
#include <string>

#include "classifier/classifier_stream.h"
#include "jni/jni_support.h"

namespace {

using classifier_jni::LocalRef;
using classifier_jni::newJavaString;
using classifier_jni::StringChars;
using classifier_jni::throwClassifierException;

// Undoes the conversion in open: the jlong that Java holds carries the pointer's bits through
// intptr_t, so the round trip yields the same stream.
ClassifierStream* stream(jlong handle) { return reinterpret_cast<ClassifierStream*>(static_cast<intptr_t>(handle)); }

// Samples per copy. A push of 10000 samples goes as 4096, 4096 and 1808, and the stack buffer
// stays fixed at 8 KB for shorts and 16 KB for floats.
constexpr jsize kPiece = 4096;

// Pushes array[offset, offset + length) (checked by the Java side) piece by piece.
template <typename JArray, typename Sample, typename Get, typename Push>
jint pushPieces(JNIEnv* env, jlong handle, JArray array, jint offset, jint length, Get get, Push push) {
    // Left uninitialised: each pass fills the first take entries before they are read.
    std::array<Sample, kPiece> piece;
    for (jint done = 0; done < length;) {
        // The smaller of what remains and kPiece, so only the last piece is short.
        const jsize take = length - done < kPiece ? length - done : kPiece;
        (env->*get)(array, offset + done, take, piece.data());
        // A region outside the array leaves an exception pending; returning at once keeps the
        // engine from seeing an unfilled buffer.
        if (env->ExceptionCheck()) {
            return 0;  // the VM's exception goes to Java
        }
        // A nonzero engine status ends the push. Pieces already pushed stay in the stream, so a
        // failure can follow a partial push.
        if (const int32_t status = push(stream(handle), piece.data(), take)) {
            return status;
        }
        done += take;
    }
    // Also reached at once when length is 0 or negative, since the loop never runs.
    return 0;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_open(
    JNIEnv* env, jclass, jstring directory, jint inputRate, jint blockFrames, jint historyBlocks, jint mergeGapMs,
    jint minSpeechMs) {
    const StringChars chars(env, directory);
    if (chars.get() == nullptr) {
        return 0;  // the Java side passes no null; the VM's OutOfMemoryError is pending
    }
    // Aggregate initialisation fills the fields in declaration order, so this argument order must
    // match ClassifierStreamConfig's.
    const ClassifierStreamConfig config{blockFrames, historyBlocks, mergeGapMs, minSpeechMs};
    // The engine writes its reason for a failed open here, and the exception carries it.
    char message[512];
    ClassifierStream* s = nullptr;
    const int32_t status = classifierStreamOpen(&s, chars.get(), inputRate, &config, message, sizeof message);
    if (status != 0) {
        throwClassifierException(env, status, message);
        // 0 is never a live handle, and the pending exception reaches Java before the return value
        // is used.
        return 0;
    }
    return static_cast<jlong>(reinterpret_cast<intptr_t>(s));
}

JNIEXPORT jint JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_pushShorts(
    JNIEnv* env, jclass, jlong handle, jshortArray samples, jint offset, jint length) {
    // Sample is not among the parameters and cannot be deduced, so both template arguments are
    // given; Get and Push are deduced.
    return pushPieces<jshortArray, jshort>(env, handle, samples, offset, length, &JNIEnv::GetShortArrayRegion,
                                           [](ClassifierStream* s, const jshort* p, jsize n) {
                                               return classifierStreamPushInt16(s, p, n);
                                           });
}

JNIEXPORT jint JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_pushFloats(
    JNIEnv* env, jclass, jlong handle, jfloatArray samples, jint offset, jint length) {
    return pushPieces<jfloatArray, jfloat>(env, handle, samples, offset, length, &JNIEnv::GetFloatArrayRegion,
                                           [](ClassifierStream* s, const jfloat* p, jsize n) {
                                               return classifierStreamPushFloat(s, p, n);
                                           });
}

JNIEXPORT jint JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_flush(JNIEnv*, jclass, jlong handle) {
    // The engine's status goes back to Java as an int, with no exception.
    return classifierStreamFlush(stream(handle));
}

JNIEXPORT jint JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_setSensitivity(JNIEnv*, jclass,
                                                                                             jlong handle,
                                                                                             jint level) {
    return classifierStreamSetSensitivity(stream(handle), level);
}

JNIEXPORT jint JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_getSensitivity(JNIEnv*, jclass,
                                                                                             jlong handle) {
    return classifierStreamGetSensitivity(stream(handle));
}

JNIEXPORT void JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_reset(JNIEnv* env, jclass,
                                                                                     jlong handle) {
    char message[512];
    // Unlike flush, a failed reset becomes a Java exception built from the engine's status and
    // message.
    const int32_t status = classifierStreamReset(stream(handle), message, sizeof message);
    if (status != 0) {
        throwClassifierException(env, status, message);
    }
}

// longs: startSample, endSample; doubles: startSeconds, endSeconds.
JNIEXPORT jboolean JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_nextSegment(
    JNIEnv* env, jclass, jlong handle, jlongArray longs, jdoubleArray doubles) {
    ClassifierStreamSegment s;
    // False when the engine has no segment ready; the arrays are then left untouched.
    if (!classifierStreamNextSegment(stream(handle), &s)) {
        return JNI_FALSE;
    }
    const jlong l[] = {s.startSample, s.endSample};
    const jdouble d[] = {s.startSeconds, s.endSeconds};
    // If the long array is too short, its exception stays pending and the double array is not
    // written, yet true is returned and Java sees the exception.
    env->SetLongArrayRegion(longs, 0, 2, l);
    if (!env->ExceptionCheck()) {
        env->SetDoubleArrayRegion(doubles, 0, 2, d);
    }
    return JNI_TRUE;
}

// longs: startSample, endSample, frames, speechFrames, leadingClass; doubles:
// startSeconds, endSeconds, levelDbfs, overallDbfs, speechDbfs, nonspeechDbfs,
// leadingRatio.
JNIEXPORT jboolean JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_nextBlock(
    JNIEnv* env, jclass, jlong handle, jlongArray longs, jdoubleArray doubles) {
    ClassifierStreamBlock b;
    if (!classifierStreamNextBlock(stream(handle), &b)) {
        return JNI_FALSE;
    }
    const jlong l[] = {b.startSample, b.endSample, b.frames, b.speechFrames, b.leadingClass};
    const jdouble d[] = {b.startSeconds, b.endSeconds, b.levelDbfs, b.overallDbfs, b.speechDbfs, b.nonspeechDbfs,
                         b.leadingRatio};
    // The same order as in nextSegment: five longs first, and the seven doubles only if that write
    // raised nothing.
    env->SetLongArrayRegion(longs, 0, 5, l);
    if (!env->ExceptionCheck()) {
        env->SetDoubleArrayRegion(doubles, 0, 7, d);
    }
    return JNI_TRUE;
}

JNIEXPORT jobjectArray JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_classNames(JNIEnv* env, jclass,
                                                                                               jlong handle) {
    const ClassifierStream* s = stream(handle);
    const int32_t n = classifierStreamNumClasses(s);
    // Looked up on each call; LocalRef releases the reference on return.
    const LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    if (stringClass.get() == nullptr) {
        return nullptr;
    }
    // Elements start as null and are filled index by index below.
    jobjectArray array = env->NewObjectArray(n, stringClass.get(), nullptr);
    if (array == nullptr) {
        return nullptr;
    }
    for (int32_t k = 0; k < n; ++k) {
        // Each name's local reference is released on every pass, so many classes do not pile up
        // local references in this native frame.
        const LocalRef<jstring> name(env, newJavaString(env, classifierStreamClassName(s, k)));
        if (name.get() == nullptr) {
            // Drops the partly filled array, so a failure returns nothing to Java.
            env->DeleteLocalRef(array);
            return nullptr;  // OutOfMemoryError pending
        }
        env->SetObjectArrayElement(array, k, name.get());
    }
    return array;
}

JNIEXPORT void JNICALL Java_com_zelvo_context_provider_audio_ClassifierStream_free(JNIEnv*, jclass, jlong handle) {
    // After this the handle points at freed memory and must not be passed to any native again.
    classifierStreamFree(stream(handle));
}

}  // extern "C"
