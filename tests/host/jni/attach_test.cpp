// handleAttach: attaches a thread only when needed and detaches only what it attached.
#include "jni/handleAttach.h"

#include <support/jvm.h>
#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace {

using ContextFramework::handleAttach;
using namespace tarnel::test::jvm;

class AttachTest : public JvmTest {};

// Nested scopes on one thread; after each scope closes, the thread must be
// attached exactly when an outer scope (or the test beforehand) attached it.
TEST_F(AttachTest, DetachesOnlyAtTheScopeThatAttached) {
  struct Case {
    const char* name;
    bool attachedBefore;  // the thread was attached before the first scope
    int depth;
  };
  const Case cases[] = {
      {"fresh native thread, one scope", false, 1},
      {"fresh native thread, nested scopes", false, 3},
      {"thread attached beforehand", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> insideAttached;
    std::vector<bool> envOk;
    std::vector<bool> afterClosing;  // attached after closing scope i (innermost first)
    bool attachedAtEnd = true;
    std::thread([&] {
      std::optional<AttachedThread> before;
      if (c.attachedBefore) before.emplace();
      // Opens scope `level` and, inside it, the deeper ones.
      auto open = [&](auto&& self, int level) -> void {
        if (level == c.depth) return;
        JNIEnv* threadEnv = nullptr;
        {
          handleAttach scope(vm(), &threadEnv);
          envOk.push_back(threadEnv != nullptr && threadEnv == tarnel::test::jvm::env());
          insideAttached.push_back(isAttached());
          self(self, level + 1);
        }
        afterClosing.push_back(isAttached());
      };
      open(open, 0);
      before.reset();
      attachedAtEnd = isAttached();
    }).join();
    ASSERT_EQ(static_cast<size_t>(c.depth), afterClosing.size());
    for (int i = 0; i < c.depth; ++i) {
      EXPECT_TRUE(envOk[i]) << "scope " << i;
      EXPECT_TRUE(insideAttached[i]) << "scope " << i;
      // afterClosing[0] is the innermost scope; the outermost is last.
      const bool outermost = i == c.depth - 1;
      EXPECT_EQ(c.attachedBefore || !outermost, static_cast<bool>(afterClosing[i])) << "scope " << i;
    }
    EXPECT_FALSE(attachedAtEnd);
  }
}

TEST_F(AttachTest, AJavaThreadStaysAttached) {
  JNIEnv* mainEnv = nullptr;
  { handleAttach scope(vm(), &mainEnv); }
  EXPECT_EQ(env(), mainEnv);
  EXPECT_TRUE(isAttached());
}

TEST_F(AttachTest, NoVmGivesNoEnvironment) {
  JNIEnv* none = env();
  { handleAttach scope(nullptr, &none); }
  EXPECT_EQ(nullptr, none);
}

}  // namespace
