/*
 * Moves error records between a native CFError and a Java CFException, through a container object
 * that offers setE, getE and isEmpty. Writing builds a fresh exception from the cached CFException
 * class, sets its message and the int code inside its Source and ErrorCode member objects, and
 * then stores it. Reading asks whether the container is empty, fetches the exception and reads
 * each part, with a fallback for each. After each call into a Java method, ClearException removes
 * any exception it threw, so the failure turns into a fallback instead of staying pending.
 */
#include "jni/ErrorBridge.h"

#include "jni/JNITypesConversion.h"
#include "jni/JavaFields.h"
#include "jni/JniRefs.h"

#include <android/log.h>
#include <vossel/String.h>

namespace ContextFramework {

namespace {

using jni::ClearException;
using jni::JavaFields;
using jni::LocalRef;

constexpr char kTag[] = "JNITypeConversion";
constexpr char kSourceSignature[] = "Lcom/zelvo/context/service/CFException$Source;";
constexpr char kErrorCodeSignature[] = "Lcom/zelvo/context/service/CFException$ErrorCode;";
constexpr char kGetESignature[] = "()Lcom/zelvo/context/service/CFException;";

// What the host reports when Java holds an error it cannot fully read.
constexpr int kUnknownSource = 1;
constexpr int kUnknownErrorCode = 3;
constexpr char kUnknownMessage[] = "Unknown error";

// getCode() of a Source or ErrorCode object, looked up on the object's own class;
// fallback when the object is null or the call fails.
int readCode(JNIEnv* env, jobject holder, int fallback) {
  if (!holder) return fallback;
  LocalRef<jclass> cls(env, env->GetObjectClass(holder));
  jmethodID getCode = jni::FindMethod(env, cls.Get(), "getCode", "()I");
  if (!getCode) return fallback;
  const jint code = env->CallIntMethod(holder, getCode);
  // A Java exception thrown by getCode is cleared, and the fallback replaces whatever
  // CallIntMethod returned.
  return ClearException(env) ? fallback : code;
}

}  // namespace

void JNITypesConversion::WriteJavaCFError(JNIEnv* env, const CFError& error, jobject exception) {
  if (!env || !exception) return;
  JavaFields fields(env, exception);
  fields.SetString("message", error.message);

  // The Source object is not replaced: its int code is written into the Source the exception
  // already holds. When that object is null, only an error line is logged and the message stays
  // set.
  const jfieldID sourceField = fields.Find("source", kSourceSignature);
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 0");
  if (!sourceField) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "WriteJavaCFError: bad fid");
  } else {
    LocalRef<jobject> source(env, env->GetObjectField(exception, sourceField));
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 1");
    if (!source) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "WriteJavaCFError: bad src");
    } else {
      JavaFields sourceFields(env, source.Get());
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 2");
      sourceFields.SetInt("code", error.source);
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 3");
    }
  }

  // ErrorCode is handled the same way but without logging: a missing field or a null object simply
  // skips the code.
  LocalRef<jobject> errCode = fields.GetObject("errCode", kErrorCodeSignature);
  if (errCode) JavaFields(env, errCode.Get()).SetInt("code", error.errCode);
}

void setCFExceptionContainer(JNIEnv* env, jobject container, CFError* error) {
  if (!error) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Warning: error was NULL");
    return;
  }
  if (!env || !container) {
    FreeError(error);
    return;
  }
  jobject raw = nullptr;
  JNITypesConversion::CreateJavaCFError(env, &raw);
  LocalRef<jobject> exception(env, raw);
  // The record must still be alive here, because it is freed on the next line; any use of *error
  // has to happen before FreeError.
  if (exception) JNITypesConversion::WriteJavaCFError(env, *error, exception.Get());
  FreeError(error);
  // When no exception could be made, nothing reaches the container, although the record is already
  // freed.
  if (!exception) return;

  LocalRef<jclass> cls(env, env->GetObjectClass(container));
  jmethodID setE =
      jni::FindMethod(env, cls.Get(), "setE", "(Lcom/zelvo/context/service/CFException;)V");
  if (!setE) return;
  env->CallVoidMethod(container, setE, exception.Get());
  // A Java exception thrown by setE is cleared, so the native method returns to Java with nothing
  // pending.
  ClearException(env);
}

void getCFExceptionContainer(JNIEnv* env, jobject container, CFError** error) {
  if (!error || *error || !container) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Warning: error pointer was not NULL");
    return;
  }
  // isEmpty and getE are looked up on the class of the cached objCFExceptionContainer instance
  // that JNITypesConversion::init made, not on the class of container. Until that cache is filled,
  // this returns and *error stays null.
  if (!env || !objCFExceptionContainer) return;

  LocalRef<jclass> containerClass(env, env->GetObjectClass(objCFExceptionContainer));
  jmethodID isEmpty = jni::FindMethod(env, containerClass.Get(), "isEmpty", "()Z");
  if (!isEmpty) return;
  const jboolean empty = env->CallBooleanMethod(container, isEmpty);
  // If isEmpty throws, the container counts as empty and *error stays null.
  if (ClearException(env) || empty) return;

  jmethodID getE = jni::FindMethod(env, containerClass.Get(), "getE", kGetESignature);
  LocalRef<jobject> exception;
  if (getE) {
    exception = LocalRef<jobject>(env, env->CallObjectMethod(container, getE));
    // If getE throws, the result is treated like a null exception and reported with the unknown
    // source, code and message.
    if (ClearException(env)) exception.Reset();
  }
  if (!exception) {
    SetError(error, kUnknownSource, kUnknownErrorCode, kUnknownMessage);
    return;
  }

  // The fields are those of the cached CFException class; the exception handed
  // back is of that class (or derives from it).
  LocalRef<jclass> exceptionClass;
  if (JNITypesConversion::objCFError) {
    exceptionClass = LocalRef<jclass>(env, env->GetObjectClass(JNITypesConversion::objCFError));
  }
  auto objectField = [&](const char* name, const char* signature) {
    jfieldID id = jni::FindField(env, exceptionClass.Get(), name, signature);
    return LocalRef<jobject>(env, id ? env->GetObjectField(exception.Get(), id) : nullptr);
  };

  LocalRef<jobject> source = objectField("source", kSourceSignature);
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 6");
  const int sourceCode = readCode(env, source.Get(), kUnknownSource);
  source.Reset();

  __android_log_print(ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 7");
  LocalRef<jobject> errCode = objectField("errCode", kErrorCodeSignature);
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 8");
  const int errorCode = readCode(env, errCode.Get(), kUnknownErrorCode);
  errCode.Reset();

  __android_log_print(ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 9");
  LocalRef<jobject> message = objectField("message", jni::kStringSignature);
  String text(kUnknownMessage);
  {
    // When the message is null, chars.Get() is null and text keeps kUnknownMessage. The block ends
    // the UTF borrowing before text is used.
    jni::UtfChars chars(env, static_cast<jstring>(message.Get()));
    if (chars.Get()) text = chars.Get();
  }
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 10");

  // Example: an exception whose Source getCode returns 2, whose ErrorCode object is null and whose
  // message is "timeout" becomes SetError(error, 2, 3, "timeout").
  SetError(error, sourceCode, errorCode, text.c_str());
}

}  // namespace ContextFramework
