// Error records across JNI: a native CFError goes into the Java exception container
// a native method received, and a Java CFException comes back as a CFError. Errors
// reach Java this way, never as thrown exceptions. Both run on the thread of the
// native method that received the container; log tag "JNITypeConversion".
#ifndef TARNEL_JNI_ERRORBRIDGE_H
#define TARNEL_JNI_ERRORBRIDGE_H

#include <jni.h>
#include <vossel/CFError.h>

namespace ContextFramework {

// Converts error to a new CFException and stores it with the container's "setE".
// Takes ownership of error and frees it (FreeError) on every path, also when the
// container is null (then nothing reaches Java). A null error logs
// "Warning: error was NULL" and leaves the container untouched.
void setCFExceptionContainer(JNIEnv* env, jobject container, CFError* error);

// When the container holds an exception, fills *error through SetError; the caller
// then owns the record. An empty container leaves *error null. When the exception,
// its Source or ErrorCode object or its message is null, the record gets source 1,
// code 3 respectively the message "Unknown error". A filled *error, a null error
// pointer or a null container logs "Warning: error pointer was not NULL" and
// changes nothing.
void getCFExceptionContainer(JNIEnv* env, jobject container, CFError** error);

}  // namespace ContextFramework

#endif
