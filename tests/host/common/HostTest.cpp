/*
 * Implements the HostTest helpers that tests use to drive the host the way the Java service does.
 * The Java objects (tuplets, recording targets, exception containers) are built through JNI.
 * activateContext and deactivateContext are then called as static methods of the native layer
 * class. Afterwards the helpers read back what the container holds, what a target recorded, which
 * libraries /proc/self/maps lists and what the captured log says. The one piece of shared state is
 * m_log: it is emptied in SetUp, so each test's counts and summaries start from nothing.
 */
#include "host_test/HostTest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace host_test {

namespace jvm = tarnel::test::jvm;

namespace {

// Java class whose static methods activateContext and deactivateContext the tests call, using the
// two signatures below.
constexpr const char* kLayerClass = "com/zelvo/context/provider/cxx/cdf/NativeLayerAccess";
constexpr const char* kActivateSignature =
    "(Ljava/lang/String;Lcom/zelvo/context/service/SubscriptionTuplet;"
    "Lcom/zelvo/context/provider/cxx/cdf/PublishTarget;"
    "Lcom/zelvo/context/service/CFExceptionContainer;)Lcom/zelvo/context/service/DataSetIdent;";
constexpr const char* kDeactivateSignature =
    "(Lcom/zelvo/context/service/DataSetIdent;Lcom/zelvo/context/service/CFExceptionContainer;)Z";

}  // namespace

void PrintTo(const StoredError& error, std::ostream* out) {
  if (!error.present) {
    *out << "(no error)";
    return;
  }
  *out << "{source " << error.source << ", code " << error.code << ", \"" << error.message << "\"}";
}

// Canonicalises the path first so a symlinked or relative path still matches, falling back to the
// path as given when realpath fails, for example once the file no longer exists.
bool isMapped(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  const std::string wanted = real ? real : path;
  std::free(real);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // A maps line ends with the mapped file's path, so a suffix comparison is enough to tell whether
  // the library is loaded.
  while (std::getline(maps, line)) {
    if (line.size() >= wanted.size() &&
        line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0) {
      return true;
    }
  }
  return false;
}

void HostTest::SetUpTestSuite() {
  // SetUpTestSuite runs once per test suite, so this static flag keeps libtarnel from being loaded
  // a second time by a later suite in the same process.
  static bool loaded = false;
  if (!loaded) {
    jvm::loadLibrary(jvm::env(), TARNEL_LIBRARY);
    loaded = true;
  }
}

void HostTest::SetUp() {
  JvmTest::SetUp();
  // Emptying the capture here means logged() and summaryFor() count only lines from the current
  // test.
  m_log.clear();
}

Local<> HostTest::tuplet(const char* options, const char* identifier) {
  Local<jstring> id = jvm::newString(env(), identifier);
  Local<jstring> opts = jvm::newString(env(), options);
  return jvm::newObject(env(), "com/zelvo/context/service/SubscriptionTuplet",
                        "(Ljava/lang/String;ZLjava/lang/String;)V", id.get(), JNI_FALSE,
                        opts.get());
}

Local<> HostTest::target(int throwEvery, int deadAtCall) {
  return jvm::newObject(env(), kTargetClass, "(II)V", static_cast<jint>(throwEvery),
                        static_cast<jint>(deadAtCall));
}

Local<> HostTest::container() {
  return jvm::newObject(env(), "com/zelvo/context/service/CFExceptionContainer");
}

Local<> HostTest::activate(const char* path, jobject tuplet, jobject target, jobject container) {
  // A null path leaves javaPath empty, so Java receives null rather than an empty string.
  Local<jstring> javaPath;
  if (path) javaPath = jvm::newString(env(), path);
  return jvm::callStaticObject(env(), kLayerClass, "activateContext", kActivateSignature,
                         javaPath.get(), tuplet, target, container);
}

bool HostTest::deactivate(jobject ident, jobject container) {
  return jvm::callStaticBoolean(env(), kLayerClass, "deactivateContext", kDeactivateSignature,
                                ident, container);
}

Local<> HostTest::activateOk(const char* path, const char* options, jobject target) {
  Local<> errors = container();
  Local<> tup = tuplet(options);
  Local<> ident = activate(path, tup.get(), target, errors.get());
  // On failure the null ident is still returned, so callers must check it before using it.
  EXPECT_TRUE(ident) << "activation of " << path << " failed: " << storedError(errors.get()).message;
  return ident;
}

StoredError HostTest::storedError(jobject container) {
  StoredError stored;
  Local<> exception = jvm::callObject(env(), container, "getE",
                                      "()Lcom/zelvo/context/service/CFException;");
  // With no exception stored, the result keeps present false, zeros and an empty message.
  if (!exception) return stored;
  stored.present = true;
  Local<> source = jvm::getObject(env(), exception.get(), "source",
                                  "Lcom/zelvo/context/service/CFException$Source;");
  Local<> code = jvm::getObject(env(), exception.get(), "errCode",
                                "Lcom/zelvo/context/service/CFException$ErrorCode;");
  // A null source or errCode enum leaves that field at 0 while present stays true.
  if (source) stored.source = jvm::getInt(env(), source.get(), "code");
  if (code) stored.code = jvm::getInt(env(), code.get(), "code");
  stored.message = jvm::getString(env(), exception.get(), "message");
  return stored;
}

std::string HostTest::identText(jobject ident) {
  const std::vector<uint8_t> bytes = jvm::getBytes(env(), ident, "value");
  // The bytes are copied one per char without any decoding.
  return std::string(bytes.begin(), bytes.end());
}

int HostTest::calls(jobject target) { return intOf(target, "calls"); }

int HostTest::intOf(jobject target, const char* method) {
  return jvm::callInt(env(), target, method, "()I");
}

bool HostTest::awaitCalls(jobject target, int count, long timeoutMillis) {
  return jvm::callBoolean(env(), target, "awaitCalls", "(IJ)Z", static_cast<jint>(count),
                          static_cast<jlong>(timeoutMillis));
}

std::vector<std::string> HostTest::values(jobject target) {
  Local<jobjectArray> array(env(), static_cast<jobjectArray>(
      jvm::callObject(env(), target, "values", "()[Ljava/lang/String;").release()));
  std::vector<std::string> result;
  // A null array from values() yields an empty vector.
  if (!array) return result;
  const jsize n = env()->GetArrayLength(array.get());
  for (jsize i = 0; i < n; ++i) {
    Local<jstring> text(env(), static_cast<jstring>(env()->GetObjectArrayElement(array.get(), i)));
    result.push_back(jvm::toStdString(env(), text.get()));
  }
  return result;
}

PublishSummary HostTest::summaryFor(const std::string& ident) {
  PublishSummary summary;
  const std::string prefix = "published " + ident + " ";
  for (const tarnel::test::LogLine& line : m_log.lines()) {
    // Every matching line overwrites the summary, so the last one wins. For example, "published
    // <ident> 10 pending 0 attached 2" yields 10, 0 and 2. Fields that sscanf cannot read stay at
    // -1.
    if (line.tag != "host_threads" || line.text.rfind(prefix, 0) != 0) continue;
    std::sscanf(line.text.c_str() + prefix.size(), "%ld pending %ld attached %ld",
                &summary.published, &summary.pending, &summary.stillAttached);
  }
  return summary;
}

}  // namespace host_test
