// The harness must see what -Xcheck:jni reports, or every JVM test passes blind.
#include "support/jvm.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace tarnel::test::jvm;

class HarnessTest : public JvmTest {};

TEST_F(HarnessTest, OneVmWithOurClassesAndTheMainThreadAttached) {
  EXPECT_EQ(vm(), vm());
  EXPECT_TRUE(isAttached());
  EXPECT_TRUE(findClass(env(), "com/zelvo/context/service/Item"));
}

// Each row provokes one kind of JNI misuse on purpose; the counter must move,
// then the warnings are accepted so that this test itself passes.
TEST_F(HarnessTest, CountsWhatCheckJniReports) {
  struct Case {
    const char* name;
    void (*provoke)();
  };
  const Case cases[] = {
      {"call without checking after a Java call",
       [] {
         AttachedThread thread;
         JNIEnv* e = thread.env();
         jclass cls = e->FindClass("com/zelvo/context/service/Item");
         jmethodID hashCode = e->GetMethodID(cls, "hashCode", "()I");
         jmethodID constructor = e->GetMethodID(cls, "<init>", "()V");
         jobject item = e->NewObject(cls, constructor);
         e->CallIntMethod(item, hashCode);
         jclass again = e->GetObjectClass(item);  // no exception check in between
         e->DeleteLocalRef(again);
         e->DeleteLocalRef(item);
         e->DeleteLocalRef(cls);
       }},
      {"call with an exception pending",
       [] {
         AttachedThread thread;
         JNIEnv* e = thread.env();
         jclass cls = e->FindClass("com/zelvo/context/service/Item");
         e->GetFieldID(cls, "noSuchField", "I");  // throws NoSuchFieldError
         jclass again = e->GetSuperclass(cls);    // still pending
         e->ExceptionClear();
         e->DeleteLocalRef(again);
         e->DeleteLocalRef(cls);
       }},
      {"local references leaking on a thread the test attached",
       [] {
         AttachedThread thread;
         JNIEnv* e = thread.env();
         for (int i = 0; i < 100; ++i) e->NewStringUTF("leak");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = warningCount();
    std::thread(c.provoke).join();
    EXPECT_GT(warningCount(), before);
  }
  acknowledgeWarnings();
}

TEST_F(HarnessTest, AttachedThreadDetachesOnlyWhatItAttached) {
  bool insideAttached = false;
  bool afterAttached = true;
  std::thread([&] {
    {
      AttachedThread outer;
      AttachedThread inner;
      insideAttached = isAttached() && outer.attachedHere() && !inner.attachedHere();
    }
    afterAttached = isAttached();
  }).join();
  EXPECT_TRUE(insideAttached);
  EXPECT_FALSE(afterAttached);

  AttachedThread onMain;
  EXPECT_FALSE(onMain.attachedHere());
}

TEST_F(HarnessTest, HelpersReadAndWriteFields) {
  Local<jobject> item = newObject(env(), "com/zelvo/context/service/DateTime");
  setLong(env(), item.get(), "gmtTime", -5);
  setInt(env(), item.get(), "offset", 7);
  setBoolean(env(), item.get(), "unknown", false);
  EXPECT_EQ(-5, getLong(env(), item.get(), "gmtTime"));
  EXPECT_EQ(7, getInt(env(), item.get(), "offset"));
  EXPECT_FALSE(getBoolean(env(), item.get(), "unknown"));
  EXPECT_FALSE(hasField(env(), item.get(), "latitude", "D"));
  EXPECT_EQ("", takeException(env()));
}

}  // namespace
