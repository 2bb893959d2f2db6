// Gives the calling thread a JNIEnv for the length of a scope. A thread that is
// not attached to the VM is attached by the constructor and detached by the
// destructor; a thread that was attached already (a Java thread inside a native
// method, or a thread an outer scope attached) is left as it is, so nested scopes
// detach only at the outermost one that attached. Per thread and per scope: never
// hand the JNIEnv it gives to another thread.
#ifndef TARNEL_JNI_HANDLEATTACH_H
#define TARNEL_JNI_HANDLEATTACH_H

#include <jni.h>

namespace ContextFramework {

class handleAttach {
 public:
  // On return *env is the calling thread's environment, or null when the thread
  // could not be attached ("Attach failed!", error, tag "JNITypeConversion");
  // the caller must then skip its JNI work.
  handleAttach(JavaVM* vm, JNIEnv** env);
  ~handleAttach();
  handleAttach(const handleAttach&) = delete;
  handleAttach& operator=(const handleAttach&) = delete;

 private:
  bool m_attached;  // true only when this object attached the thread itself
  JavaVM* m_jvm;
};

}  // namespace ContextFramework

#endif
