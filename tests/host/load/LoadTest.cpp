// The host under load: Java threads activating and deactivating sources at the
// same time while every active source publishes from two threads of its own.
#include <gtest/gtest.h>
#include <host_test/HostTest.h>

#include <sstream>
#include <string>

namespace host_test {
namespace {

namespace jvm = tarnel::test::jvm;

// Java driver class. Its static threadCount is read before the workers start and again at the end,
// so any thread left running by the driver or a source shows up as a difference.
constexpr const char* kDriverClass = "com/zelvo/context/test/host/LoadDriver";

class LoadTest : public HostTest {};

TEST_F(LoadTest, ConcurrentActivationsDeliverEveryItemOnceAndLeaveNothing) {
  constexpr int kWorkers = 4;
  constexpr int kCycles = 15;
  constexpr long kTimeoutMillis = 90000;
  // Sampled before the driver exists, so the final comparison covers every thread created from
  // here on.
  const jint threadsBefore = jvm::callStaticInt(env(), kDriverClass, "threadCount", "()I");

  Local<jstring> path = jvm::newString(env(), HOST_THREADS_LIBRARY);
  // Per the header, each active source publishes from two threads of its own; this option asks for
  // that.
  Local<jstring> options = jvm::newString(env(), "threads=2");
  Local<> driver = jvm::newObject(env(), kDriverClass, "(Ljava/lang/String;Ljava/lang/String;)V",
                                  path.get(), options.get());
  // The timeout is cast to jlong because the J in the signature reads a 64-bit value from the
  // varargs, and long may be 32 bits wide. A false result means the workers did not finish in
  // time, so nothing below would be meaningful.
  ASSERT_TRUE(jvm::callBoolean(env(), driver.get(), "run", "(IIJ)Z", kWorkers, kCycles,
                               static_cast<jlong>(kTimeoutMillis)))
      << "the workers did not finish in time";

  // The untyped local is released into a typed Local, so exactly one owner deletes the array
  // reference.
  Local<jobjectArray> results(env(), static_cast<jobjectArray>(
      jvm::callObject(env(), driver.get(), "results", "()[Ljava/lang/String;").release()));
  ASSERT_TRUE(results);
  const jsize n = env()->GetArrayLength(results.get());
  // One result line per activation: 4 workers × 15 cycles = 60 lines.
  EXPECT_EQ(n, kWorkers * kCycles);
  long totalItems = 0;
  for (jsize i = 0; i < n; ++i) {
    Local<jstring> each(env(), static_cast<jstring>(env()->GetObjectArrayElement(results.get(), i)));
    const std::string line = jvm::toStdString(env(), each.get());
    SCOPED_TRACE(line);
    // "<16 identifier bytes> <calls> <distinct seq> <largest seq + 1> <late> <deactivated>"
    ASSERT_GT(line.size(), 17u);
    // Byte 16 is the separating space, so the counts start at offset 17. The ASSERT_GT above
    // guarantees that at least one character follows it.
    const std::string ident = line.substr(0, 16);
    std::istringstream rest(line.substr(17));
    long received = -1, distinct = -1, end = -1, late = -1;
    std::string deactivated;
    rest >> received >> distinct >> end >> late >> deactivated;
    // Java's receiving counts for one activation are checked against the publishing side's summary
    // for the same identifier.
    const PublishSummary summary = summaryFor(ident);
    EXPECT_EQ(received, summary.published) << "every item published arrived";
    EXPECT_EQ(distinct, summary.published) << "each exactly once";
    // Together with distinct == published, this pins down the sequence numbers exactly. If
    // published is 5, five distinct values whose largest is 4 can only be 0 through 4, so there
    // are no gaps and no strays.
    EXPECT_EQ(end, summary.published);
    EXPECT_EQ(late, 0) << "nothing after deactivation, nothing under another identifier";
    EXPECT_EQ(deactivated, "true");
    EXPECT_EQ(summary.pending, 0);
    EXPECT_EQ(summary.stillAttached, 0);
    totalItems += received;
  }
  EXPECT_GT(totalItems, 0);

  // After every deactivation has run, the source library must no longer be mapped into the
  // process.
  EXPECT_FALSE(isMapped(HOST_THREADS_LIBRARY));
  EXPECT_EQ(jvm::callInt(env(), driver.get(), "uncollectedTargets", "()I"), 0)
      << "a publish target is still held by a global reference";
  EXPECT_EQ(jvm::callStaticInt(env(), kDriverClass, "threadCount", "()I"), threadsBefore);
  // Each of the 60 activations must log its finalization and its destruction exactly once.
  EXPECT_EQ(logged("host_threads", "FinalizeSource"), kWorkers * kCycles);
  EXPECT_EQ(logged("host_threads", "destroyed"), kWorkers * kCycles);
}

}  // namespace
}  // namespace host_test
