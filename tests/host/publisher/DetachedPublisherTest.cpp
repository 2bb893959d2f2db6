// A publish on a thread the VM refuses to attach: the item is dropped with an
// error line, and no JNI call is made without an environment. The VM and the
// environment here are tables that only have what the publisher may use; any
// other call would jump through a null entry.
#include <android/log.h>
#include <gtest/gtest.h>
#include <support/log_capture.h>

#include "JNISourcePublisher.h"

namespace {

using ContextFramework::JNISourcePublisher;

struct RefusingVm {
  RefusingVm() {
    functions.GetEnv = [](JavaVM*, void** env, jint) -> jint {
      *env = nullptr;
      return JNI_EDETACHED;
    };
    functions.AttachCurrentThread = [](JavaVM*, void** env, void*) -> jint {
      *env = nullptr;
      ++attachAttempts;
      return JNI_ERR;
    };
    vm.functions = &functions;
    envFunctions.NewGlobalRef = [](JNIEnv*, jobject object) { return object; };
    env.functions = &envFunctions;
  }

  static inline int attachAttempts = 0;
  JNIInvokeInterface_ functions{};
  JavaVM vm{};
  JNINativeInterface_ envFunctions{};
  JNIEnv env{};
};

TEST(DetachedPublisherTest, PublishWithoutAttachmentDropsTheItemWithAnErrorLine) {
  RefusingVm refusing;
  tarnel::test::LogCapture log;
  int targetStandIn = 0;
  {
    JNISourcePublisher publisher(&refusing.vm, &refusing.env,
                                 reinterpret_cast<jobject>(&targetStandIn), nullptr);
    ContextFramework::DataSetIdent ident;
    ContextFramework::Item item;
    for (int i = 0; i < 3; ++i) publisher.PublishContextUpdate(ident, item);
    EXPECT_EQ(publisher.GetAccessorInterface(nullptr), nullptr) << "no engine access, no accessor";
  }
  EXPECT_EQ(log.count(ANDROID_LOG_ERROR, "Tarnel",
                      "PublishContextUpdate - thread not attached, item dropped"),
            3);
  EXPECT_EQ(log.count(ANDROID_LOG_ERROR, "JNITypeConversion", "Attach failed!"), 4)
      << "three publishes and the destructor's attempt to delete the global reference";
  EXPECT_EQ(RefusingVm::attachAttempts, 4);
}

}  // namespace
