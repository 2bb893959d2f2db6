// Error records into and out of Java exception containers.
#include "jni/ErrorBridge.h"
#include "jni/JNITypesConversion.h"

#include <android/log.h>
#include <support/conversion_cache.h>
#include <support/free_error_spy.h>
#include <support/jvm.h>
#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ContextFramework::CFError;
using ContextFramework::JNITypesConversion;
using tarnel::test::LogCapture;
using tarnel::test::LogLine;
using namespace tarnel::test::jvm;

// Log tag that every expected LogLine in this file carries, matching what the conversion code logs
// under.
constexpr char kTag[] = "JNITypeConversion";
constexpr char kContainerClass[] = "com/zelvo/context/service/CFExceptionContainer";
constexpr char kExceptionClass[] = "com/zelvo/context/service/CFException";
constexpr char kExceptionSig[] = "Lcom/zelvo/context/service/CFException;";
constexpr char kSourceSig[] = "Lcom/zelvo/context/service/CFException$Source;";
constexpr char kErrorCodeSig[] = "Lcom/zelvo/context/service/CFException$ErrorCode;";

// Fills the conversion cache like ConversionTest does. gtest builds a new fixture per test, so
// each test starts with an empty log capture.
class ErrorBridgeTest : public JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    tarnel::test::ensureConversionCache(env());
  }

  // SetError fills a null CFError pointer with a newly allocated record. Tests either hand it to
  // setCFExceptionContainer, which frees it, or free it themselves with FreeError.
  CFError* makeError(int source, int code, const char* message) {
    CFError* error = nullptr;
    ContextFramework::SetError(&error, source, code, message);
    return error;
  }

  // Reads the stored exception back through the container's own getE method.
  Local<jobject> storedException(jobject container) {
    return callObject(env(), container, "getE", "()Lcom/zelvo/context/service/CFException;");
  }

  // Source and ErrorCode are objects, so the int is obtained by reading the field and then calling
  // getCode on the object it holds.
  jint codeIn(jobject exception, const char* field, const char* signature) {
    Local<jobject> holder = getObject(env(), exception, field, signature);
    return callInt(env(), holder.get(), "getCode", "()I");
  }

  // Captures Android log output for the whole test, so the expected log lines can be compared
  // exactly.
  LogCapture log;
};

// The record's values must end up in an exception inside the container, and the record must be
// freed exactly once by the call.
TEST_F(ErrorBridgeTest, SetStoresTheErrorAndFreesTheRecord) {
  struct Case {
    int source;
    int code;
    const char* message;
  };
  // The cases cover a plain error, a negative source with the largest int code and an empty
  // message, and non-ASCII text.
  const Case cases[] = {
      {1, 3, "Unknown DataSetIdent"},
      {-2, 2147483647, ""},
      {7, 0, "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Local<jobject> container = newObject(env(), kContainerClass);
    CFError* error = makeError(c.source, c.code, c.message);
    // The count is taken after makeError, so only frees performed by setCFExceptionContainer are
    // counted.
    const std::size_t freedBefore = tarnel::test::freedErrorCount();

    ContextFramework::setCFExceptionContainer(env(), container.get(), error);

    EXPECT_EQ(freedBefore + 1, tarnel::test::freedErrorCount());
    // The pointers are compared as void* for identity only; the freed record is never read.
    EXPECT_EQ(static_cast<const void*>(error), tarnel::test::lastFreedError());
    EXPECT_FALSE(callBoolean(env(), container.get(), "isEmpty", "()Z"));
    Local<jobject> exception = storedException(container.get());
    ASSERT_TRUE(exception);
    EXPECT_EQ(c.source, codeIn(exception.get(), "source", kSourceSig));
    EXPECT_EQ(c.code, codeIn(exception.get(), "errCode", kErrorCodeSig));
    EXPECT_EQ(c.message, getString(env(), exception.get(), "message"));
  }
}

// A null error leaves the container empty and logs one error line. A null container still frees
// the record it was given.
TEST_F(ErrorBridgeTest, SetWithoutErrorOrContainer) {
  Local<jobject> container = newObject(env(), kContainerClass);
  // isEmpty staying true shows that nothing was stored for a null error.
  ContextFramework::setCFExceptionContainer(env(), container.get(), nullptr);
  EXPECT_TRUE(callBoolean(env(), container.get(), "isEmpty", "()Z"));
  EXPECT_EQ((std::vector<LogLine>{{ANDROID_LOG_ERROR, kTag, "Warning: error was NULL"}}),
            log.lines());

  // No container: nothing reaches Java, and the record is still released.
  CFError* error = makeError(1, 3, "lost");
  // The free count again isolates the one free expected from the call below.
  const std::size_t freedBefore = tarnel::test::freedErrorCount();
  ContextFramework::setCFExceptionContainer(env(), nullptr, error);
  EXPECT_EQ(freedBefore + 1, tarnel::test::freedErrorCount());
  EXPECT_EQ(static_cast<const void*>(error), tarnel::test::lastFreedError());
}

// WriteJavaCFError logs a numbered debug line per step. A missing Source object ends it after step
// 1 with "bad src"; a class without the source field ends it after step 0 with "bad fid".
TEST_F(ErrorBridgeTest, WriteLogsItsStepsAndSkipsWhatIsMissing) {
  const std::vector<LogLine> fullRun = {
      {ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 0"},
      {ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 1"},
      {ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 2"},
      {ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 3"},
  };
  // wantSource is false where the Source object is null or the field is missing, so only then is
  // the source code left unchecked.
  struct Case {
    const char* name;
    const char* className;
    bool nullSource;
    std::vector<LogLine> wantLog;
    bool wantSource;
  };
  const Case cases[] = {
      {"complete exception", kExceptionClass, false, fullRun, true},
      {"null Source object", kExceptionClass, true,
       {{ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 0"},
        {ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 1"},
        {ANDROID_LOG_ERROR, kTag, "WriteJavaCFError: bad src"}},
       false},
      {"class without source field", "com/zelvo/context/test/WrongShapes$ExceptionWithoutSource",
       false,
       {{ANDROID_LOG_DEBUG, kTag, "WriteJavaCFError: 0"},
        {ANDROID_LOG_ERROR, kTag, "WriteJavaCFError: bad fid"}},
       false},
  };
  // Kept in a writable array so that it converts to char* for the CFError initializer.
  char message[] = "Unable to load library";
  const CFError error{1, 3, message};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Local<jobject> exception = newObject(env(), c.className);
    if (c.nullSource) setObject(env(), exception.get(), "source", kSourceSig, nullptr);
    // The log is cleared after newObject, so only the lines of this write are compared.
    log.clear();
    JNITypesConversion::WriteJavaCFError(env(), error, exception.get());
    EXPECT_EQ(c.wantLog, log.lines());
    EXPECT_EQ(message, getString(env(), exception.get(), "message"));
    EXPECT_EQ(3, codeIn(exception.get(), "errCode", kErrorCodeSig));
    // Message and errCode are expected in every case, even when the run stops early, so they are
    // written before the step that fails.
    if (c.wantSource) {
      EXPECT_EQ(1, codeIn(exception.get(), "source", kSourceSig));
    }
  }
}

// An exception built with source 1, code 3 and a message is read into a newly allocated record,
// which the caller then owns and releases with FreeError.
TEST_F(ErrorBridgeTest, GetReadsAFilledContainer) {
  Local<jobject> container = newObject(env(), kContainerClass);
  Local<jstring> text = newString(env(), "Context Source is not active");
  Local<jobject> exception = newObject(env(), kExceptionClass, "(IILjava/lang/String;)V", 1, 3,
                                       text.get());
  callVoid(env(), container.get(), "setE", "(Lcom/zelvo/context/service/CFException;)V",
           exception.get());

  // getCFExceptionContainer only fills an error pointer that starts out null.
  CFError* error = nullptr;
  ContextFramework::getCFExceptionContainer(env(), container.get(), &error);
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(1, error->source);
  EXPECT_EQ(3, error->errCode);
  EXPECT_STREQ("Context Source is not active", error->message);
  ContextFramework::FreeError(error);
  // These are the debug steps a successful read logs, numbered 6 through 10, and nothing else.
  const std::vector<LogLine> progress = {
      {ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 6"},
      {ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 7"},
      {ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 8"},
      {ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 9"},
      {ANDROID_LOG_DEBUG, kTag, "getCFExceptionContainer: 10"},
  };
  EXPECT_EQ(progress, log.lines());
}

// What Java left null is reported as source 1, code 3, "Unknown error".
TEST_F(ErrorBridgeTest, GetFillsInWhatJavaLeftNull) {
  // The exception is built with 8, 9 and "text". Each case nulls one field, so a 1, 3 or "Unknown
  // error" in the result can only be a filled-in default. For example, a null Source gives source
  // 1 while code 9 and "text" are kept.
  struct Case {
    const char* name;
    const char* nullField;  // field of the exception set to null; "" for none
    const char* signature;
    int wantSource;
    int wantCode;
    const char* wantMessage;
  };
  // Every row nulls a different field, so each default is checked on its own.
  const Case cases[] = {
      {"null Source", "source", kSourceSig, 1, 9, "text"},
      {"null ErrorCode", "errCode", kErrorCodeSig, 8, 3, "text"},
      {"null message", "message", "Ljava/lang/String;", 8, 9, "Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Local<jobject> container = newObject(env(), kContainerClass);
    Local<jstring> text = newString(env(), "text");
    Local<jobject> exception = newObject(env(), kExceptionClass, "(IILjava/lang/String;)V", 8, 9,
                                         text.get());
    // The field is nulled after construction, which bypasses whatever the constructor did with the
    // value.
    setObject(env(), exception.get(), c.nullField, c.signature, nullptr);
    callVoid(env(), container.get(), "setE", "(Lcom/zelvo/context/service/CFException;)V",
             exception.get());
    CFError* error = nullptr;
    ContextFramework::getCFExceptionContainer(env(), container.get(), &error);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(c.wantSource, error->source);
    EXPECT_EQ(c.wantCode, error->errCode);
    EXPECT_STREQ(c.wantMessage, error->message);
    ContextFramework::FreeError(error);
  }

  // A container that claims to hold an exception but hands out null.
  Local<jobject> odd = newObject(env(), "com/zelvo/context/test/WrongShapes$ContainerWithoutException");
  CFError* error = nullptr;
  // Even with no exception handed out, a record is allocated with all three defaults, and the
  // caller must free it.
  ContextFramework::getCFExceptionContainer(env(), odd.get(), &error);
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(1, error->source);
  EXPECT_EQ(3, error->errCode);
  EXPECT_STREQ("Unknown error", error->message);
  ContextFramework::FreeError(error);
}

// An empty container produces no record and no log. A null container, an error pointer that is
// already set, and a null out pointer each log the single warning below and leave any record
// alone.
TEST_F(ErrorBridgeTest, GetLeavesTheErrorAloneWhenThereIsNothingToRead) {
  Local<jobject> empty = newObject(env(), kContainerClass);
  CFError* error = nullptr;
  ContextFramework::getCFExceptionContainer(env(), empty.get(), &error);
  EXPECT_EQ(nullptr, error);
  EXPECT_TRUE(log.lines().empty()) << "an empty container logs nothing";

  // This same warning line is expected in all three of the later calls.
  const LogLine warning{ANDROID_LOG_ERROR, kTag, "Warning: error pointer was not NULL"};
  ContextFramework::getCFExceptionContainer(env(), nullptr, &error);
  EXPECT_EQ(nullptr, error);
  EXPECT_EQ(std::vector<LogLine>{warning}, log.lines());

  // An error pointer that is already filled is not overwritten, even by a filled container.
  Local<jobject> filled = newObject(env(), kContainerClass);
  Local<jobject> exception = newObject(env(), kExceptionClass);
  callVoid(env(), filled.get(), "setE", "(Lcom/zelvo/context/service/CFException;)V",
           exception.get());
  // The held record must come back unchanged and not freed, so the test frees it itself at the
  // end.
  CFError* held = makeError(5, 6, "held");
  error = held;
  log.clear();
  // The container holds an exception, yet the already set pointer takes precedence and nothing is
  // read.
  ContextFramework::getCFExceptionContainer(env(), filled.get(), &error);
  EXPECT_EQ(held, error);
  EXPECT_EQ(5, error->source);
  EXPECT_EQ(std::vector<LogLine>{warning}, log.lines());
  ContextFramework::FreeError(held);

  log.clear();
  // With no out pointer at all, only the warning is logged.
  ContextFramework::getCFExceptionContainer(env(), filled.get(), nullptr);
  EXPECT_EQ(std::vector<LogLine>{warning}, log.lines());
}

// Set frees the record that makeError made; Get allocates a new one, which the test releases.
TEST_F(ErrorBridgeTest, ErrorsSurviveTheRoundTrip) {
  Local<jobject> container = newObject(env(), kContainerClass);
  // The record is passed straight in without a local name, because setCFExceptionContainer takes
  // ownership and frees it.
  ContextFramework::setCFExceptionContainer(env(), container.get(),
                                            makeError(1, 3, "Unable to load library"));
  CFError* back = nullptr;
  // back starts null, which is what lets Get fill it.
  ContextFramework::getCFExceptionContainer(env(), container.get(), &back);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(1, back->source);
  EXPECT_EQ(3, back->errCode);
  EXPECT_STREQ("Unable to load library", back->message);
  ContextFramework::FreeError(back);
}

}  // namespace
