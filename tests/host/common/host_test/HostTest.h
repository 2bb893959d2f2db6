// The host as the Java service sees it, for JVM tests: libtarnel is loaded with
// System.load (its JNI_OnLoad runs, its natives bind), and each test drives
// activateContext / deactivateContext with Java objects, then looks at what the
// publish target received, what the exception container holds, which libraries
// are mapped and what was logged.
#ifndef HOST_TEST_HOSTTEST_H
#define HOST_TEST_HOSTTEST_H

#include <jni.h>
#include <support/jvm.h>
#include <support/log_capture.h>

#include <ostream>
#include <string>
#include <vector>

namespace host_test {

using tarnel::test::jvm::Local;

inline constexpr const char* kTargetClass = "com/zelvo/context/test/host/RecordingTarget";

// What an exception container holds.
struct StoredError {
  bool present = false;
  int source = 0;
  int code = 0;
  std::string message;
  bool operator==(const StoredError&) const = default;
};
void PrintTo(const StoredError& error, std::ostream* out);

// The summary host_threads logs when deactivated.
struct PublishSummary {
  long published = -1;
  long pending = -1;
  long stillAttached = -1;
};

// Whether a library whose file is path is mapped into this process right now.
bool isMapped(const std::string& path);

class HostTest : public tarnel::test::jvm::JvmTest {
 protected:
  static void SetUpTestSuite();  // loads libtarnel once per process
  void SetUp() override;

  // A Java SubscriptionTuplet.
  Local<> tuplet(const char* options, const char* identifier = "test.context");
  // A RecordingTarget (see its Java side for throwEvery and deadAtCall).
  Local<> target(int throwEvery = 0, int deadAtCall = 0);
  Local<> container();

  // The natives, called as Java calls them. Null arguments are passed as null.
  Local<> activate(const char* path, jobject tuplet, jobject target, jobject container);
  bool deactivate(jobject ident, jobject container);
  // A successful activation (the test fails otherwise).
  Local<> activateOk(const char* path, const char* options, jobject target);

  StoredError storedError(jobject container);
  // The 16 identifier bytes of a Java DataSetIdent, as characters.
  std::string identText(jobject ident);

  // RecordingTarget accessors.
  int calls(jobject target);
  bool awaitCalls(jobject target, int count, long timeoutMillis);
  std::vector<std::string> values(jobject target);
  int intOf(jobject target, const char* method);

  // The host_threads summary for ident (its 16 bytes); published -1 when absent.
  PublishSummary summaryFor(const std::string& ident);
  // How many lines tag logged with exactly text.
  int logged(const char* tag, const char* text, int priority = 4) const {
    return m_log.count(priority, tag, text);
  }

  tarnel::test::LogCapture m_log;
};

}  // namespace host_test

#endif
