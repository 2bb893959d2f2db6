// The callback natives as the product ships them: libtarnel loaded by Java, the
// natives bound by their exported names, called from Java.
#include <android/log.h>
#include <support/jvm.h>
#include <support/log_capture.h>

#include <gtest/gtest.h>

namespace {

using namespace tarnel::test::jvm;

// Holds the static natives itemReceived and subscriptionStatus. This suite lets the VM bind them
// by their exported names rather than registering them by address.
constexpr char kLayerAccess[] = "com/zelvo/context/provider/cxx/cdf/NativeLayerAccess";

class LibraryNativesTest : public JvmTest {
 protected:
  // Runs once for the whole suite. Loading the library through Java is what makes the by-name
  // binding happen, and the frame frees any local references the load creates.
  static void SetUpTestSuite() {
    JNIEnv* mainEnv = tarnel::test::jvm::env();
    LocalFrame frame(mainEnv);
    loadLibrary(mainEnv, TARNEL_LIBRARY);
  }
};

TEST_F(LibraryNativesTest, NativesBindByNameAndRefuseUnknownHandles) {
  tarnel::test::LogCapture log;
  Local<jobject> item = newObject(env(), "com/zelvo/context/service/Item");
  Local<jobject> ident = newObject(env(), "com/zelvo/context/service/DataSetIdent");
  Local<jobject> state = newObject(env(), "com/zelvo/context/service/CFSubscriptionState");
  // Neither handle 0 nor 12345 names an observer here, so each native must log and return without
  // touching the observer table's contents.
  callStaticVoid(env(), kLayerAccess, "itemReceived", "(ILcom/zelvo/context/service/Item;)V", 0,
                 item.get());
  callStaticVoid(env(), kLayerAccess, "subscriptionStatus",
                 "(ILcom/zelvo/context/service/DataSetIdent;Lcom/zelvo/context/service/"
                 "CFSubscriptionState;)V",
                 12345, ident.get(), state.get());
  // Exactly one Init line and one refusal line per native show that the call reached the bound
  // code and stopped at the handle lookup.
  EXPECT_EQ(1, log.count(ANDROID_LOG_DEBUG, "Tarnel", "itemReceived - Init"));
  EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Tarnel", "itemReceived - no observer for this handle"));
  EXPECT_EQ(1, log.count(ANDROID_LOG_DEBUG, "Tarnel", "subscriptionStatus - Init"));
  EXPECT_EQ(1, log.count(ANDROID_LOG_ERROR, "Tarnel",
                         "subscriptionStatus - no observer for this handle"));
}

}  // namespace
