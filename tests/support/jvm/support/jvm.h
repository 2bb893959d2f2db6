// The Java VM every JVM test of the project runs in.
//
// One VM per test process, created on first use (in practice by the GoogleTest
// environment this library registers, before the first test runs, never at test
// discovery) with:
//   - the service's jar (TARNEL_JAR) on the class path; the environment variable
//     TARNEL_TEST_CLASS_PATH replaces it, e.g. with an empty directory to run a
//     test against a Java side that lacks our classes;
//   - -Xcheck:jni, and a vfprintf hook that counts every warning or error line the
//     VM prints. After each test the count must not have grown: a JNI warning
//     (unchecked exception, local reference overflow, wrong argument) fails the
//     test during which it was printed, with the lines in the failure message.
//     A warning about an unchecked exception is printed at the next JNI call of
//     that thread, so the check first makes one harmless call on the main thread;
//     a test's own threads must do their JNI work before they end;
//   - -XX:-UsePerfData (no stray files), the serial collector, a small heap, and
//     -Xrs (the VM leaves the process's signals alone).
// The check also fails a test that leaves a Java exception pending on the main
// thread. Death tests must use the "threadsafe" style (set by the environment):
// forking a process that runs a VM hangs.
//
// Known limits of the JDK: a process can create only one VM, ever (a second
// JNI_CreateJavaVM fails even after DestroyJavaVM), so the VM lives until the
// process ends; no -Xcheck:jni option makes warnings fatal, hence the counter.
//
// The main thread is attached as a Java thread once the VM exists. Local
// references made on it live until deleted: hold them in Local<> or inside a
// LocalFrame (JvmTest gives every test a frame). Other threads attach with
// AttachedThread.
//
// Link: target tarnel_test_jvm (links libjvm, with an RPATH to it).
#ifndef TARNEL_TEST_SUPPORT_JVM_H
#define TARNEL_TEST_SUPPORT_JVM_H

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::test::jvm {

// The process's VM, created when first asked for (from the main thread).
// Aborts the test program when the VM cannot be created.
JavaVM* vm();

// The calling thread's environment; null when the thread is not attached.
// The main thread is attached from the VM's creation on.
JNIEnv* env();

// How many warning or error lines the VM has printed since it started, and the
// most recent of them (at most the last 50), for failure messages.
int warningCount();
std::vector<std::string> recentWarnings();
// Accepts the warnings printed so far in the running test (for tests of this
// harness that provoke one on purpose): the end-of-test check starts from here.
void acknowledgeWarnings();

// Attaches the calling thread for the life of the scope when it is not attached
// yet, and detaches it at the end only in that case.
class AttachedThread {
 public:
  AttachedThread();
  ~AttachedThread();
  AttachedThread(const AttachedThread&) = delete;
  AttachedThread& operator=(const AttachedThread&) = delete;

  JNIEnv* env() const { return m_env; }
  // True when this scope attached the thread (it was detached before).
  bool attachedHere() const { return m_attached; }

 private:
  JNIEnv* m_env = nullptr;
  bool m_attached = false;
};

// Whether the calling thread is attached to the VM right now (GetEnv).
bool isAttached();

// Owns one local reference of the thread that made it.
template <typename T = jobject>
class Local {
 public:
  Local() = default;
  Local(JNIEnv* env, T ref) : m_env(env), m_ref(ref) {}
  ~Local() { reset(); }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  Local(Local&& other) noexcept : m_env(other.m_env), m_ref(std::exchange(other.m_ref, nullptr)) {}
  Local& operator=(Local&& other) noexcept {
    if (this != &other) {
      reset();
      m_env = other.m_env;
      m_ref = std::exchange(other.m_ref, nullptr);
    }
    return *this;
  }

  T get() const { return m_ref; }
  explicit operator bool() const { return m_ref != nullptr; }
  T release() { return std::exchange(m_ref, nullptr); }
  void reset() {
    if (T ref = std::exchange(m_ref, nullptr)) m_env->DeleteLocalRef(ref);
  }

 private:
  JNIEnv* m_env = nullptr;
  T m_ref = nullptr;
};

// A JNI local frame for the scope: every local reference made inside it is freed
// at the end, and -Xcheck:jni warns when more than capacity are live at once.
class LocalFrame {
 public:
  explicit LocalFrame(JNIEnv* env, jint capacity = 64);
  ~LocalFrame();
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv* m_env;
  bool m_pushed;
};

// Base fixture for JVM tests: env() of the main thread and a local frame around
// each test.
class JvmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  JNIEnv* env() const { return m_env; }

 private:
  JNIEnv* m_env = nullptr;
  std::optional<LocalFrame> m_frame;
};

// ---- Java-side helpers. Class names are JNI names ("com/zelvo/context/service/Item",
// nested classes with '$'). Each helper fails the running test (ADD_FAILURE, with
// the Java exception's text) when the class, member or call is missing or throws,
// clears that exception, and returns an empty or zero result.

// Clears a pending exception and returns "class: message" of it, or "" when none.
std::string takeException(JNIEnv* env);

Local<jclass> findClass(JNIEnv* env, const char* name);
// New object with the no-argument constructor, or with the given constructor
// signature and arguments.
Local<jobject> newObject(JNIEnv* env, const char* className);
Local<jobject> newObject(JNIEnv* env, const char* className, const char* signature, ...);
Local<jstring> newString(JNIEnv* env, const char* modifiedUtf8);
// Standard UTF-8 bytes of a Java string ("" for null; a lone surrogate or
// U+0000 becomes U+FFFD, as the host's own conversion does).
std::string toStdString(JNIEnv* env, jstring text);
Local<jbyteArray> newBytes(JNIEnv* env, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> toBytes(JNIEnv* env, jbyteArray bytes);

// Instance fields by name (the signature is implied by the type; object fields
// name theirs). hasField tells whether the object's class has the field.
bool hasField(JNIEnv* env, jobject object, const char* name, const char* signature);
jint getInt(JNIEnv* env, jobject object, const char* name);
void setInt(JNIEnv* env, jobject object, const char* name, jint value);
jlong getLong(JNIEnv* env, jobject object, const char* name);
void setLong(JNIEnv* env, jobject object, const char* name, jlong value);
bool getBoolean(JNIEnv* env, jobject object, const char* name);
void setBoolean(JNIEnv* env, jobject object, const char* name, bool value);
jdouble getDouble(JNIEnv* env, jobject object, const char* name);
void setDouble(JNIEnv* env, jobject object, const char* name, jdouble value);
Local<jobject> getObject(JNIEnv* env, jobject object, const char* name, const char* signature);
void setObject(JNIEnv* env, jobject object, const char* name, const char* signature,
               jobject value);
// String fields: isNull (optional) tells a null field from "".
std::string getString(JNIEnv* env, jobject object, const char* name, bool* isNull = nullptr);
void setString(JNIEnv* env, jobject object, const char* name, const char* modifiedUtf8);
// Byte-array fields ("[B"); a null array gives an empty vector.
std::vector<uint8_t> getBytes(JNIEnv* env, jobject object, const char* name);
void setBytes(JNIEnv* env, jobject object, const char* name, const std::vector<uint8_t>& bytes);

// Static fields (enum constants and the like).
Local<jobject> getStaticObject(JNIEnv* env, const char* className, const char* name,
                               const char* signature);

// Method calls by name and signature.
void callStaticVoid(JNIEnv* env, const char* className, const char* name, const char* signature,
                    ...);
jint callStaticInt(JNIEnv* env, const char* className, const char* name, const char* signature,
                   ...);
jlong callStaticLong(JNIEnv* env, const char* className, const char* name,
                     const char* signature, ...);
bool callStaticBoolean(JNIEnv* env, const char* className, const char* name,
                       const char* signature, ...);
Local<jobject> callStaticObject(JNIEnv* env, const char* className, const char* name,
                                const char* signature, ...);
void callVoid(JNIEnv* env, jobject object, const char* name, const char* signature, ...);
jint callInt(JNIEnv* env, jobject object, const char* name, const char* signature, ...);
bool callBoolean(JNIEnv* env, jobject object, const char* name, const char* signature, ...);
Local<jobject> callObject(JNIEnv* env, jobject object, const char* name, const char* signature,
                          ...);

// Binds natives of className to functions of the test program (code that a test
// links statically is not found by the VM's lookup by name).
struct NativeMethod {
  const char* name;
  const char* signature;
  void* function;
};
void registerNatives(JNIEnv* env, const char* className,
                     std::initializer_list<NativeMethod> methods);

// Loads a shared library into the VM with System.load from a class on our class
// path, so its natives bind by name to our classes and its JNI_OnLoad runs.
void loadLibrary(JNIEnv* env, const std::string& path);

}  // namespace tarnel::test::jvm

#endif
