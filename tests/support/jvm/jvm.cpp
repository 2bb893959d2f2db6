/*
 * Creates the single Java VM that the tests share. vm() creates it lazily, with a print hook that
 * echoes VM output, splits it into lines and counts warning lines. A global test environment makes
 * sure the VM exists before any test runs. A listener fails any test during which new warning
 * lines appeared or that left a Java exception pending. JvmTest gives each test the main thread's
 * JNIEnv inside its own local frame. The helpers wrap JNI lookups and calls: any Java exception is
 * turned into a test failure through failOnException, and an empty or zero value is returned.
 */
#include "support/jvm.h"

#include <text/Utf8.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>

#ifndef TARNEL_TEST_JAR
#error "TARNEL_TEST_JAR must name the service's jar"
#endif

namespace tarnel::test::jvm {

namespace {

constexpr jint kJniVersion = JNI_VERSION_1_8;
// Only the newest 50 warning lines are kept, so a failure message lists at most 50 lines even when
// a test printed more.
constexpr std::size_t kKeptWarnings = 50;

JavaVM* g_vm = nullptr;
// Set only when JNI_CreateJavaVM fails; JvmEnvironment::SetUp prints it with its assertion.
std::string g_createError;

// What the VM prints goes through printHook: echoed to standard error and cut into
// lines, and the warning and error lines counted.
std::mutex g_outputLock;
// Holds the text after the last newline, because the VM may print one line across several hook
// calls.
std::string g_partialLine;               // guarded by g_outputLock
int g_warnings = 0;                      // guarded by g_outputLock
std::deque<std::string> g_recentWarnings;  // guarded by g_outputLock

// Plain case-sensitive substring matches, so a line containing only "Warning" is not counted.
bool isWarningLine(const std::string& line) {
  return line.find("WARNING") != std::string::npos || line.find("warning:") != std::string::npos ||
         line.find("FATAL ERROR") != std::string::npos || line.find("ERROR:") != std::string::npos;
}

// Formats in two passes. The first vsnprintf, on a copy of args, only measures, because a va_list
// can be consumed once. For a 5-character result the buffer gets 6 chars for the terminator, then
// is cut back to 5.
jint JNICALL printHook(FILE* stream, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative length is a formatting error; it is passed back to the VM with nothing echoed or
  // counted.
  if (length < 0) return length;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  // Echoes to the stream the VM chose, or to stderr when it passed none.
  std::fputs(text.c_str(), stream ? stream : stderr);

  std::lock_guard<std::mutex> guard(g_outputLock);
  g_partialLine += text;
  std::size_t end;
  // Takes off each complete line. For pending text "a\nb" this handles "a" and keeps "b" until a
  // later call supplies its newline.
  while ((end = g_partialLine.find('\n')) != std::string::npos) {
    std::string line = g_partialLine.substr(0, end);
    g_partialLine.erase(0, end + 1);
    if (isWarningLine(line)) {
      ++g_warnings;
      g_recentWarnings.push_back(line);
      // Drops the oldest entry so the deque never holds more than kKeptWarnings lines.
      if (g_recentWarnings.size() > kKeptWarnings) g_recentWarnings.pop_front();
    }
  }
  return length;
}

void createVm() {
  // When TARNEL_TEST_CLASS_PATH is set, it replaces the built-in jar path entirely.
  const char* override = std::getenv("TARNEL_TEST_CLASS_PATH");
  const std::string classPath =
      std::string("-Djava.class.path=") + (override ? override : TARNEL_TEST_JAR);
  // JavaVMOption keeps char pointers into these strings, so the array must stay alive until
  // JNI_CreateJavaVM returns. -Xcheck:jni makes the VM report JNI misuse, which printHook then
  // counts.
  std::string options[] = {
      classPath,         "-Xcheck:jni",        "-XX:-UsePerfData", "-XX:+UseSerialGC",
      "-Xmx256m",        "-Xrs",               "-XX:TieredStopAtLevel=1",
      "-XX:ErrorFile=/tmp/tarnel-test-hs_err_pid%p.log",
  };
  std::vector<JavaVMOption> vmOptions;
  for (std::string& option : options) vmOptions.push_back(JavaVMOption{option.data(), nullptr});
  // A local array because optionString is a non-const char*; the "vfprintf" option hands the VM
  // printHook as its output function.
  char hookName[] = "vfprintf";
  vmOptions.push_back(JavaVMOption{hookName, reinterpret_cast<void*>(&printHook)});

  JavaVMInitArgs args{};
  args.version = kJniVersion;
  args.nOptions = static_cast<jint>(vmOptions.size());
  args.options = vmOptions.data();
  // Any option the VM does not recognise makes creation fail instead of being silently ignored.
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* mainEnv = nullptr;
  // The calling thread becomes attached to the new VM. mainEnv is not kept because env() gets it
  // back later through GetEnv.
  const jint result = JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&mainEnv), &args);
  // On failure g_vm is reset to null, so vm() and env() return null. The once flag in vm() means
  // creation is never retried.
  if (result != JNI_OK) {
    g_vm = nullptr;
    g_createError = "JNI_CreateJavaVM failed with " + std::to_string(result);
  }
}

// Fails the running test when the VM printed warnings during it or it left a Java
// exception pending on the main thread. Listeners' end-of-test calls run in
// reverse order, so this runs before the result printer reports the test.
class WarningCheck : public ::testing::EmptyTestEventListener {
 public:
  // Records the count at test start so that only lines printed during this test count;
  // acknowledgeWarnings moves this baseline forward.
  void OnTestStart(const ::testing::TestInfo&) override { s_baseline = warningCount(); }

  void OnTestEnd(const ::testing::TestInfo&) override {
    // Null when the VM does not exist or this thread is not attached; in that case there is
    // nothing to check.
    JNIEnv* mainEnv = env();
    if (!mainEnv) return;
    // A missing exception check is reported at the thread's next JNI call: make one,
    // so it counts against the test that caused it.
    mainEnv->GetVersion();
    if (mainEnv->ExceptionCheck()) {
      ADD_FAILURE() << "the test left a Java exception pending: " << takeException(mainEnv);
    }
    // For example, a baseline of 3 and a count of 5 gives 2 lines printed during the test.
    const int printed = warningCount() - s_baseline;
    if (printed > 0) {
      const std::vector<std::string> recent = recentWarnings();
      // The deque may have dropped older lines. If 60 were printed, only the last 50 kept are
      // listed, while the message still reports 60.
      const std::size_t shown = std::min(recent.size(), static_cast<std::size_t>(printed));
      std::ostringstream lines;
      for (std::size_t i = recent.size() - shown; i < recent.size(); ++i) {
        lines << "\n  " << recent[i];
      }
      ADD_FAILURE() << "the Java VM printed " << printed
                    << " warning line(s) during this test:" << lines.str();
    }
  }

  // Static so that acknowledgeWarnings, outside any listener instance, can move it.
  static int s_baseline;
};

int WarningCheck::s_baseline = 0;

class JvmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The "threadsafe" style re-executes the test binary for each death test instead of forking a
    // process whose VM threads would be missing in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // This call creates the VM on the thread that runs the tests if no earlier code did, so that
    // thread is the one env() finds attached.
    ASSERT_NE(nullptr, vm()) << g_createError;
  }
};

// Runs during static initialization, before the tests start. googletest takes ownership of both
// objects.
[[maybe_unused]] const bool g_registered = [] {
  ::testing::AddGlobalTestEnvironment(new JvmEnvironment);
  ::testing::UnitTest::GetInstance()->listeners().Append(new WarningCheck);
  return true;
}();

// Fails the running test with the pending exception's text, if any; true when one was pending.
bool failOnException(JNIEnv* env, const std::string& what) {
  // takeException also clears the exception, so later JNI calls in the same test do not run with
  // it pending.
  if (!env->ExceptionCheck()) return false;
  ADD_FAILURE() << what << " threw " << takeException(env);
  return true;
}

// Returns null after reporting a failure when the object is null or no field has that name and
// signature.
jfieldID fieldId(JNIEnv* env, jobject object, const char* name, const char* signature) {
  if (!object) {
    ADD_FAILURE() << "field " << name << " of a null object";
    return nullptr;
  }
  Local<jclass> cls(env, env->GetObjectClass(object));
  jfieldID id = env->GetFieldID(cls.get(), name, signature);
  // A missing field leaves a NoSuchFieldError pending, which is turned into the failure here.
  if (failOnException(env, std::string("GetFieldID ") + name + " " + signature)) return nullptr;
  return id;
}

jmethodID methodId(JNIEnv* env, jclass cls, const char* name, const char* signature,
                   bool isStatic) {
  // A null class means an earlier findClass already reported its failure, so no second failure is
  // added.
  if (!cls) return nullptr;
  jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, signature)
                          : env->GetMethodID(cls, name, signature);
  if (failOnException(env, std::string("method lookup ") + name + signature)) return nullptr;
  return id;
}

jmethodID instanceMethod(JNIEnv* env, jobject object, const char* name, const char* signature) {
  if (!object) {
    ADD_FAILURE() << "call of " << name << " on a null object";
    return nullptr;
  }
  Local<jclass> cls(env, env->GetObjectClass(object));
  return methodId(env, cls.get(), name, signature, false);
}

}  // namespace

// The first caller on any thread creates the VM, and that thread stays attached.
JavaVM* vm() {
  static std::once_flag once;
  std::call_once(once, createVm);
  return g_vm;
}

// Never attaches: returns null when there is no VM or the calling thread is not attached.
JNIEnv* env() {
  if (!g_vm) return nullptr;
  JNIEnv* result = nullptr;
  if (g_vm->GetEnv(reinterpret_cast<void**>(&result), kJniVersion) != JNI_OK) return nullptr;
  return result;
}

bool isAttached() { return env() != nullptr; }

int warningCount() {
  std::lock_guard<std::mutex> guard(g_outputLock);
  return g_warnings;
}

std::vector<std::string> recentWarnings() {
  std::lock_guard<std::mutex> guard(g_outputLock);
  return {g_recentWarnings.begin(), g_recentWarnings.end()};
}

void acknowledgeWarnings() { WarningCheck::s_baseline = warningCount(); }

// A thread that is already attached keeps m_attached false, so the destructor never detaches a
// thread this object did not attach.
AttachedThread::AttachedThread() {
  JavaVM* machine = vm();
  if (!machine) return;
  if (machine->GetEnv(reinterpret_cast<void**>(&m_env), kJniVersion) == JNI_OK) return;
  m_env = nullptr;
  if (machine->AttachCurrentThread(reinterpret_cast<void**>(&m_env), nullptr) == JNI_OK) {
    m_attached = true;
  } else {
    m_env = nullptr;
    ADD_FAILURE() << "AttachCurrentThread failed";
  }
}

AttachedThread::~AttachedThread() {
  if (m_attached) g_vm->DetachCurrentThread();
}

// On failure a Java exception is pending; it is reported, and m_pushed stays false so the
// destructor pops nothing.
LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : m_env(env), m_pushed(false) {
  if (env->PushLocalFrame(capacity) == JNI_OK) {
    m_pushed = true;
  } else {
    failOnException(env, "PushLocalFrame");
  }
}

LocalFrame::~LocalFrame() {
  // Popping releases every local reference created since the push.
  if (m_pushed) m_env->PopLocalFrame(nullptr);
}

void JvmTest::SetUp() {
  m_env = jvm::env();
  ASSERT_NE(nullptr, m_env) << "the main thread has no Java VM environment";
  // Each test runs in a frame of 256 local references; TearDown pops it, releasing whatever locals
  // the test created.
  m_frame.emplace(m_env, 256);
}

void JvmTest::TearDown() { m_frame.reset(); }

// Clears the exception first, because most JNI calls are not allowed while one is pending. The
// result takes the form "class name: message", for example "java.lang.IllegalStateException:
// closed". A failure while building the description is cleared, leaving only the name or "(unknown
// exception)".
std::string takeException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  if (!thrown) return "";
  env->ExceptionClear();
  Local<jthrowable> exception(env, thrown);
  Local<jclass> cls(env, env->GetObjectClass(exception.get()));
  // The class of a class object is java.lang.Class, where getName is looked up.
  Local<jclass> classClass(env, env->GetObjectClass(cls.get()));
  std::string description;
  jmethodID getName = env->GetMethodID(classClass.get(), "getName", "()Ljava/lang/String;");
  if (!env->ExceptionCheck() && getName) {
    Local<jstring> name(env, static_cast<jstring>(env->CallObjectMethod(cls.get(), getName)));
    if (!env->ExceptionCheck()) description = toStdString(env, name.get());
  }
  env->ExceptionClear();
  // getMessage is looked up on Throwable, so the lookup works for every exception subclass.
  Local<jclass> throwable(env, env->FindClass("java/lang/Throwable"));
  jmethodID getMessage =
      throwable ? env->GetMethodID(throwable.get(), "getMessage", "()Ljava/lang/String;") : nullptr;
  if (!env->ExceptionCheck() && getMessage) {
    Local<jstring> message(env,
                           static_cast<jstring>(env->CallObjectMethod(exception.get(), getMessage)));
    // A null message adds nothing, leaving only the class name.
    if (!env->ExceptionCheck() && message) description += ": " + toStdString(env, message.get());
  }
  env->ExceptionClear();
  return description.empty() ? "(unknown exception)" : description;
}

Local<jclass> findClass(JNIEnv* env, const char* name) {
  jclass cls = env->FindClass(name);
  if (failOnException(env, std::string("FindClass ") + name)) return {};
  return Local<jclass>(env, cls);
}

Local<jobject> newObject(JNIEnv* env, const char* className) {
  return newObject(env, className, "()V");
}

// The variadic arguments are passed to the constructor that matches signature. A failed class or
// constructor lookup returns an empty Local after the failure has been reported.
Local<jobject> newObject(JNIEnv* env, const char* className, const char* signature, ...) {
  Local<jclass> cls = findClass(env, className);
  jmethodID constructor = methodId(env, cls.get(), "<init>", signature, false);
  if (!constructor) return {};
  va_list args;
  va_start(args, signature);
  jobject created = env->NewObjectV(cls.get(), constructor, args);
  va_end(args);
  if (failOnException(env, std::string("new ") + className)) return {};
  return Local<jobject>(env, created);
}

// Expects modified UTF-8, in which NUL is two bytes and supplementary characters are surrogate
// pairs.
Local<jstring> newString(JNIEnv* env, const char* modifiedUtf8) {
  jstring text = env->NewStringUTF(modifiedUtf8);
  if (failOnException(env, "NewStringUTF")) return {};
  return Local<jstring>(env, text);
}

// Reads the UTF-16 code units and converts them to UTF-8 itself. A null jstring gives "", the same
// as an empty string; getString's isNull tells the two apart.
std::string toStdString(JNIEnv* env, jstring text) {
  if (!text) return "";
  std::u16string units(static_cast<std::size_t>(env->GetStringLength(text)), u'\0');
  env->GetStringRegion(text, 0, static_cast<jsize>(units.size()), reinterpret_cast<jchar*>(units.data()));
  if (failOnException(env, "GetStringRegion")) return "";
  return tarnel::text::utf16ToUtf8(units.data(), units.size());
}

Local<jbyteArray> newBytes(JNIEnv* env, const std::vector<uint8_t>& bytes) {
  const auto length = static_cast<jsize>(bytes.size());
  Local<jbyteArray> array(env, env->NewByteArray(length));
  if (failOnException(env, "NewByteArray")) return {};
  // Copies the whole vector in one call; an empty vector gives a zero-length array.
  env->SetByteArrayRegion(array.get(), 0, length, reinterpret_cast<const jbyte*>(bytes.data()));
  if (failOnException(env, "SetByteArrayRegion")) return {};
  return array;
}

std::vector<uint8_t> toBytes(JNIEnv* env, jbyteArray bytes) {
  if (!bytes) return {};
  std::vector<uint8_t> result(static_cast<std::size_t>(env->GetArrayLength(bytes)));
  env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(result.size()),
                          reinterpret_cast<jbyte*>(result.data()));
  if (failOnException(env, "GetByteArrayRegion")) return {};
  return result;
}

// Unlike fieldId, a missing field is not a failure: the NoSuchFieldError is cleared and false is
// returned.
bool hasField(JNIEnv* env, jobject object, const char* name, const char* signature) {
  Local<jclass> cls(env, env->GetObjectClass(object));
  jfieldID id = env->GetFieldID(cls.get(), name, signature);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return false;
  }
  return id != nullptr;
}

// On a failed lookup the getter returns a value-initialized JniType, that is zero, and the setter
// does nothing. The failure itself is already reported by fieldId.
#define TARNEL_FIELD_ACCESS(Type, JniType, Sig, Name)                                   \
  JniType get##Name(JNIEnv* env, jobject object, const char* name) {                    \
    jfieldID id = fieldId(env, object, name, Sig);                                      \
    return id ? static_cast<JniType>(env->Get##Type##Field(object, id)) : JniType{};    \
  }                                                                                     \
  void set##Name(JNIEnv* env, jobject object, const char* name, JniType value) {        \
    if (jfieldID id = fieldId(env, object, name, Sig)) env->Set##Type##Field(object, id, value); \
  }
TARNEL_FIELD_ACCESS(Int, jint, "I", Int)
TARNEL_FIELD_ACCESS(Long, jlong, "J", Long)
TARNEL_FIELD_ACCESS(Double, jdouble, "D", Double)
#undef TARNEL_FIELD_ACCESS

bool getBoolean(JNIEnv* env, jobject object, const char* name) {
  // A failed lookup reads as false.
  jfieldID id = fieldId(env, object, name, "Z");
  return id && env->GetBooleanField(object, id) != JNI_FALSE;
}

void setBoolean(JNIEnv* env, jobject object, const char* name, bool value) {
  if (jfieldID id = fieldId(env, object, name, "Z")) {
    env->SetBooleanField(object, id, value ? JNI_TRUE : JNI_FALSE);
  }
}

Local<jobject> getObject(JNIEnv* env, jobject object, const char* name, const char* signature) {
  jfieldID id = fieldId(env, object, name, signature);
  if (!id) return {};
  return Local<jobject>(env, env->GetObjectField(object, id));
}

void setObject(JNIEnv* env, jobject object, const char* name, const char* signature,
               jobject value) {
  if (jfieldID id = fieldId(env, object, name, signature)) env->SetObjectField(object, id, value);
}

// isNull may be null; when given, it records whether the field held null, which the returned ""
// cannot show.
std::string getString(JNIEnv* env, jobject object, const char* name, bool* isNull) {
  Local<jobject> value = getObject(env, object, name, "Ljava/lang/String;");
  if (isNull) *isNull = !value;
  return toStdString(env, static_cast<jstring>(value.get()));
}

// A null modifiedUtf8 stores a Java null in the field.
void setString(JNIEnv* env, jobject object, const char* name, const char* modifiedUtf8) {
  Local<jstring> value;
  if (modifiedUtf8) value = newString(env, modifiedUtf8);
  setObject(env, object, name, "Ljava/lang/String;", value.get());
}

std::vector<uint8_t> getBytes(JNIEnv* env, jobject object, const char* name) {
  Local<jobject> value = getObject(env, object, name, "[B");
  return toBytes(env, static_cast<jbyteArray>(value.get()));
}

void setBytes(JNIEnv* env, jobject object, const char* name, const std::vector<uint8_t>& bytes) {
  Local<jbyteArray> value = newBytes(env, bytes);
  setObject(env, object, name, "[B", value.get());
}

Local<jobject> getStaticObject(JNIEnv* env, const char* className, const char* name,
                               const char* signature) {
  Local<jclass> cls = findClass(env, className);
  if (!cls) return {};
  // A missing static field leaves an exception pending, which failOnException reports before any
  // read.
  jfieldID id = env->GetStaticFieldID(cls.get(), name, signature);
  if (failOnException(env, std::string("GetStaticFieldID ") + name)) return {};
  return Local<jobject>(env, env->GetStaticObjectField(cls.get(), id));
}

// Each generated static-call helper returns Empty when the lookup fails or the call throws, and
// otherwise returns Wrap built from the raw JNI result.
#define TARNEL_STATIC_CALL(Ret, Name, Call, Empty, Wrap)                                     \
  Ret Name(JNIEnv* env, const char* className, const char* name, const char* signature, ...) { \
    Local<jclass> cls = findClass(env, className);                                            \
    jmethodID id = methodId(env, cls.get(), name, signature, true);                           \
    if (!id) return Empty;                                                                    \
    va_list args;                                                                             \
    va_start(args, signature);                                                                \
    auto result = env->Call(cls.get(), id, args);                                             \
    va_end(args);                                                                             \
    if (failOnException(env, std::string(className) + "." + name)) return Empty;             \
    return Wrap;                                                                              \
  }
// The boolean variant turns jboolean into bool, and the object variant wraps the returned
// reference in a Local.
TARNEL_STATIC_CALL(jint, callStaticInt, CallStaticIntMethodV, 0, result)
TARNEL_STATIC_CALL(jlong, callStaticLong, CallStaticLongMethodV, 0, result)
TARNEL_STATIC_CALL(bool, callStaticBoolean, CallStaticBooleanMethodV, false, result != JNI_FALSE)
TARNEL_STATIC_CALL(Local<jobject>, callStaticObject, CallStaticObjectMethodV, {},
                   (Local<jobject>(env, result)))
#undef TARNEL_STATIC_CALL

void callStaticVoid(JNIEnv* env, const char* className, const char* name, const char* signature,
                    ...) {
  Local<jclass> cls = findClass(env, className);
  jmethodID id = methodId(env, cls.get(), name, signature, true);
  if (!id) return;
  va_list args;
  va_start(args, signature);
  env->CallStaticVoidMethodV(cls.get(), id, args);
  va_end(args);
  failOnException(env, std::string(className) + "." + name);
}

// Same pattern for instance methods. The method is found on the object's runtime class, and a
// failure message names only the method.
#define TARNEL_CALL(Ret, Name, Call, Empty, Wrap)                                          \
  Ret Name(JNIEnv* env, jobject object, const char* name, const char* signature, ...) {   \
    jmethodID id = instanceMethod(env, object, name, signature);                          \
    if (!id) return Empty;                                                                \
    va_list args;                                                                         \
    va_start(args, signature);                                                            \
    auto result = env->Call(object, id, args);                                            \
    va_end(args);                                                                         \
    if (failOnException(env, name)) return Empty;                                         \
    return Wrap;                                                                          \
  }
TARNEL_CALL(jint, callInt, CallIntMethodV, 0, result)
TARNEL_CALL(bool, callBoolean, CallBooleanMethodV, false, result != JNI_FALSE)
TARNEL_CALL(Local<jobject>, callObject, CallObjectMethodV, {}, (Local<jobject>(env, result)))
#undef TARNEL_CALL

void callVoid(JNIEnv* env, jobject object, const char* name, const char* signature, ...) {
  jmethodID id = instanceMethod(env, object, name, signature);
  if (!id) return;
  va_list args;
  va_start(args, signature);
  env->CallVoidMethodV(object, id, args);
  va_end(args);
  failOnException(env, name);
}

// Copies each NativeMethod into JNI's table, whose name and signature fields are non-const char
// pointers. A failed registration leaves an exception pending, which is then reported.
void registerNatives(JNIEnv* env, const char* className,
                     std::initializer_list<NativeMethod> methods) {
  Local<jclass> cls = findClass(env, className);
  if (!cls) return;
  std::vector<JNINativeMethod> table;
  for (const NativeMethod& method : methods) {
    table.push_back(JNINativeMethod{const_cast<char*>(method.name),
                                    const_cast<char*>(method.signature), method.function});
  }
  if (env->RegisterNatives(cls.get(), table.data(), static_cast<jint>(table.size())) != JNI_OK) {
    failOnException(env, std::string("RegisterNatives ") + className);
  }
}

// Loads the native library through the Java class's static load method; an exception from it is
// reported by callStaticVoid.
void loadLibrary(JNIEnv* env, const std::string& path) {
  Local<jstring> javaPath = newString(env, path.c_str());
  callStaticVoid(env, "com/zelvo/context/test/Libraries", "load", "(Ljava/lang/String;)V",
                 javaPath.get());
}

}  // namespace tarnel::test::jvm
