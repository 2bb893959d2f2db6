// The conversion layer against a Java side without our classes (the class path is
// empty): init logs each class it could not cache, and every routine that needs a
// cache entry does nothing, without crashing or leaving an exception pending.
#include "jni/ErrorBridge.h"
#include "jni/JNITypesConversion.h"

#include <android/log.h>
#include <support/jvm.h>
#include <support/log_capture.h>

#include <gtest/gtest.h>

namespace {

using ContextFramework::JNITypesConversion;
using namespace tarnel::test::jvm;

TEST(MissingClassesTest, InitLogsEachClassAndLeavesItsEntryEmpty) {
  JNIEnv* e = env();
  ASSERT_NE(nullptr, e);
  LocalFrame frame(e);
  tarnel::test::LogCapture log;
  JNITypesConversion::init(e);

  const char* classes[] = {"Item", "DateTime", "DataSetIdent", "LocationCoordinate",
                           "SubscriptionTuplet", "CFException", "CFExceptionContainer",
                           "CFSubscriptionState"};
  ASSERT_EQ(8u, log.lines().size());
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(classes[i]);
    const auto line = log.lines()[i];
    EXPECT_EQ(ANDROID_LOG_ERROR, line.priority);
    EXPECT_EQ("JNITypeConversion", line.tag);
    EXPECT_EQ(std::string("JNITypesConversion::init - unable to cache com/zelvo/context/service/") +
                  classes[i],
              line.text);
  }
  const jobject entries[] = {JNITypesConversion::objItem,
                             JNITypesConversion::objDateTime,
                             JNITypesConversion::objDataSetIdent,
                             JNITypesConversion::objLocationCoordinate,
                             JNITypesConversion::objSubscriptionTuplet,
                             JNITypesConversion::objCFError,
                             ContextFramework::objCFExceptionContainer,
                             JNITypesConversion::objCFSubscriptionState};
  for (jobject entry : entries) EXPECT_EQ(nullptr, entry);

  void (*creators[])(JNIEnv*, jobject*) = {
      &JNITypesConversion::CreateJavaItem, &JNITypesConversion::CreateJavaDateTime,
      &JNITypesConversion::CreateJavaDataSetIdent, &JNITypesConversion::CreateJavaLocationCoordinate,
      &JNITypesConversion::CreateJavaSubscriptionTuplet, &JNITypesConversion::CreateJavaCFError,
      &JNITypesConversion::CreateJavaCFSubscriptionState};
  for (auto create : creators) {
    jobject out = nullptr;
    create(e, &out);
    EXPECT_EQ(nullptr, out);
  }

  // Error bridging with any object as the container: nothing reaches it, the
  // record is released, nothing is read.
  Local<jobject> container = newObject(e, "java/lang/Object");
  ContextFramework::CFError* error = nullptr;
  ContextFramework::SetError(&error, 1, 3, "x");
  ContextFramework::setCFExceptionContainer(e, container.get(), error);
  error = nullptr;
  ContextFramework::getCFExceptionContainer(e, container.get(), &error);
  EXPECT_EQ(nullptr, error);
  EXPECT_FALSE(e->ExceptionCheck());
}

}  // namespace
