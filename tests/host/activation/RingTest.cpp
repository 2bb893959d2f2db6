// Sources whose publish targets stop each other, in a ring of two or three: each
// target, on its source's thread, deactivates the next source while every other
// member is inside its own callback too. A stop waits for the stopped source's
// threads, so carried out there the stops would wait for each other forever.
// The host refuses each of them at once, every source goes on and is stopped
// normally afterwards; a target that hands the stop to a thread of its own gets
// every source stopped. Runs with the sample (timer thread, first item after
// 5 s) and a test plug-in that publishes every few milliseconds.
#include <gtest/gtest.h>
#include <host_test/HostTest.h>
#include <support/process.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace host_test {
namespace {

namespace jvm = tarnel::test::jvm;

constexpr const char* kRingClass = "com/zelvo/context/test/host/RingTarget";
// Far longer than a ring takes when nothing hangs: the sample's first item comes
// after 5 s.
constexpr long kHangMillis = 60000;
constexpr const char* kRefused =
    "false 1 3 Context Source cannot be deactivated from inside a publish callback";
constexpr const char* kStopped = "true no error";

struct Case {
  const char* name;
  const char* path;
  const char* options;
  int members;
};

class RingTest : public HostTest {
 protected:
  // A ring of c.members sources of c.path, each target armed to stop the next.
  struct Ring {
    const Case* c;
    std::vector<Local<>> targets;
    std::vector<Local<>> idents;
  };

  std::unique_ptr<Ring> startRing(const Case& c, bool handOff) {
    auto ring = std::make_unique<Ring>();
    ring->c = &c;
    Local<> meeting = jvm::callStaticObject(env(), kRingClass, "meeting",
                                            "(I)Ljava/util/concurrent/CountDownLatch;",
                                            static_cast<jint>(c.members));
    for (int i = 0; i < c.members; ++i) {
      ring->targets.push_back(jvm::newObject(env(), kRingClass,
                                             "(Ljava/util/concurrent/CountDownLatch;Z)V",
                                             meeting.get(), static_cast<jboolean>(handOff)));
      ring->idents.push_back(activateOk(c.path, c.options, ring->targets.back().get()));
      EXPECT_TRUE(ring->idents.back()) << "member " << i;
    }
    for (int i = 0; i < c.members; ++i) {
      jvm::callVoid(env(), ring->targets[i].get(), "arm",
                    "(Lcom/zelvo/context/service/DataSetIdent;)V",
                    ring->idents[(i + 1) % c.members].get());
    }
    return ring;
  }

  std::string answer(jobject target) {
    Local<jstring> text(env(), static_cast<jstring>(
        jvm::callObject(env(), target, "awaitAnswer", "(J)Ljava/lang/String;",
                        static_cast<jlong>(kHangMillis)).release()));
    return text ? jvm::toStdString(env(), text.get()) : "no answer: the stops wait for each other";
  }
};

TEST_F(RingTest, StopsFromInsideCallbacksAreRefusedWithoutDeadlock) {
  const Case cases[] = {{"two samples", KELVANE_LIBRARY, "", 2},
                        {"three samples", KELVANE_LIBRARY, "", 3},
                        {"two test sources", HOST_THREADS_LIBRARY, "interval_us=2000", 2},
                        {"three test sources", HOST_THREADS_LIBRARY, "interval_us=2000", 3}};
  // All rings at once, so that the samples' 5 s wait is paid only once.
  std::vector<std::unique_ptr<Ring>> rings;
  for (const Case& c : cases) rings.push_back(startRing(c, /*handOff=*/false));
  for (const auto& ring : rings) {
    SCOPED_TRACE(ring->c->name);
    for (const Local<>& target : ring->targets) EXPECT_EQ(answer(target.get()), kRefused);
  }
  EXPECT_EQ(logged("Tarnel", "Deactivate Context - called from another source's publish callback", 6),
            2 + 3 + 2 + 3);
  for (const auto& ring : rings) {
    SCOPED_TRACE(ring->c->name);
    EXPECT_TRUE(isMapped(ring->c->path)) << "refused sources stay active";
    // Still publishing: the refusal left nothing stuck on the sources' threads.
    if (ring->c->path == std::string(HOST_THREADS_LIBRARY)) {
      for (const Local<>& target : ring->targets) {
        const int seen = intOf(target.get(), "calls");
        EXPECT_TRUE(tarnel::test::waitFor([&] { return intOf(target.get(), "calls") > seen; },
                                          std::chrono::milliseconds(kHangMillis)));
      }
    }
    for (const Local<>& ident : ring->idents) {
      Local<> errors = container();
      EXPECT_TRUE(deactivate(ident.get(), errors.get()));
      EXPECT_FALSE(storedError(errors.get()).present);
    }
  }
  EXPECT_FALSE(isMapped(KELVANE_LIBRARY));
  EXPECT_FALSE(isMapped(HOST_THREADS_LIBRARY));
}

// What a service does instead: the target hands the stop to a thread of its own
// and returns. Each source is stopped once, by its predecessor's stopper, and
// every library is unloaded only after its threads were joined.
TEST_F(RingTest, StopsHandedToAnotherThreadAllComplete) {
  const Case cases[] = {{"two test sources", HOST_THREADS_LIBRARY, "interval_us=2000", 2},
                        {"three test sources", HOST_THREADS_LIBRARY, "interval_us=2000", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.clear();
    std::unique_ptr<Ring> ring = startRing(c, /*handOff=*/true);
    for (const Local<>& target : ring->targets) EXPECT_EQ(answer(target.get()), kStopped);
    for (const Local<>& ident : ring->idents) {
      Local<> errors = container();
      EXPECT_FALSE(deactivate(ident.get(), errors.get())) << "stopped by the ring already";
    }
    EXPECT_EQ(logged("host_threads", "destroyed"), c.members);
    EXPECT_FALSE(isMapped(c.path));
  }
}

}  // namespace
}  // namespace host_test
