// The accessor: one subscription interface for good, every other interface refused.
// Needs no VM: neither constructing nor destroying an empty subscription calls Java.
#include "subscription/Accessor.h"

#include <android/log.h>
#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using ContextFramework::Accessor;
using ContextFramework::CFError;
using ContextFramework::ICFObject;
using ContextFramework::ISubscription;
using tarnel::test::LogCapture;
using tarnel::test::LogLine;

// The count of a reference-counted object, read without changing it.
int32_t countOf(ICFObject* object) {
  // AddRef followed by DropRef returns the count to where it started, and the value DropRef
  // returns is that count. The caller must already hold a reference, or the DropRef would destroy
  // the object.
  object->AddRef();
  return object->DropRef();
}

TEST(AccessorTest, CreatesItsSubscriptionAndHandsOutTheSameOneEveryTime) {
  LogCapture log;
  // The two log lines show that constructing the accessor also constructs its subscription, before
  // anyone asks for it.
  auto* accessor = new Accessor(nullptr, nullptr);
  EXPECT_EQ((std::vector<LogLine>{
                {ANDROID_LOG_DEBUG, "Accessor", "Accessor::Accessor  - Creating new instance"},
                {ANDROID_LOG_DEBUG, "Subscription",
                 "Subscription::Subscription - Creating new instance"}}),
            log.lines());

  CFError* error = nullptr;
  ISubscription* first = accessor->GetSubscriptionInterface(&error);
  // A null error pointer is accepted and still yields the same subscription.
  ISubscription* second = accessor->GetSubscriptionInterface(nullptr);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(nullptr, error);
  // Both counts stay at 1, so handing out the subscription takes no reference for the caller; the
  // accessor's own reference is the only one.
  EXPECT_EQ(1, countOf(accessor));
  EXPECT_EQ(1, countOf(first));
  // Each request logs its line, including the one made with a null error pointer.
  EXPECT_EQ(2, log.count(ANDROID_LOG_DEBUG, "Accessor",
                         "Accessor::GetSubscriptionInterface SUPPORTED"));
  // The creator's reference is the only one, so this call destroys the accessor.
  accessor->DropRef();
}

TEST(AccessorTest, RefusesTheOtherInterfacesWithoutAnError) {
  struct Case {
    const char* message;
    // Bool and pointer results are folded into one check, so all five refusals share a single
    // loop.
    std::function<bool(Accessor&, CFError**)> refused;  // true when the result is false / null
  };
  const Case cases[] = {
      {"Accessor::Initialize NOT SUPPORTED",
       [](Accessor& a, CFError** e) { return !a.Initialize(e); }},
      {"Accessor::GetIdentifierQueryInterface NOT SUPPORTED",
       [](Accessor& a, CFError** e) { return a.GetIdentifierQueryInterface(e) == nullptr; }},
      {"Accessor::GetPublisherInterface NOT SUPPORTED",
       [](Accessor& a, CFError** e) { return a.GetPublisherInterface(e) == nullptr; }},
      {"Accessor::GetAccessControlInterface NOT SUPPORTED",
       [](Accessor& a, CFError** e) { return a.GetAccessControlInterface(e) == nullptr; }},
      {"Accessor::GetHistoricalInterface NOT SUPPORTED",
       [](Accessor& a, CFError** e) { return a.GetHistoricalInterface(e) == nullptr; }},
  };
  // The capture starts after construction, so the constructor's debug lines never reach it; each
  // case still clears it before running.
  auto* accessor = new Accessor(nullptr, nullptr);
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    log.clear();
    CFError* error = nullptr;
    EXPECT_TRUE(c.refused(*accessor, &error));
    // A refusal only logs. It creates no error record.
    EXPECT_EQ(nullptr, error);
    EXPECT_EQ((std::vector<LogLine>{{ANDROID_LOG_ERROR, "Accessor", c.message}}), log.lines());
    // The same refusal with a null error pointer must neither crash nor change the result.
    EXPECT_TRUE(c.refused(*accessor, nullptr));
  }
  accessor->DropRef();
}

TEST(AccessorTest, DestroyingItDropsItsReferenceOnTheSubscription) {
  auto* accessor = new Accessor(nullptr, nullptr);
  ISubscription* subscription = accessor->GetSubscriptionInterface(nullptr);
  subscription->AddRef();  // a source keeping the subscription beyond the accessor
  // The accessor's reference plus the one just taken gives 2.
  EXPECT_EQ(2, countOf(subscription));

  LogCapture log;
  // Returning 0 means the accessor was destroyed. Its destructor releases its reference on the
  // subscription, which is why the count drops from 2 to 1 below.
  EXPECT_EQ(0, accessor->DropRef());
  EXPECT_EQ((std::vector<LogLine>{
                {ANDROID_LOG_DEBUG, "Accessor", "Accessor::~Accessor- removing instance"}}),
            log.lines());
  EXPECT_EQ(1, countOf(subscription));

  // The test's reference is now the last one, so this call runs the subscription's destructor.
  EXPECT_EQ(0, subscription->DropRef());
  EXPECT_TRUE(log.contains(ANDROID_LOG_DEBUG, "Subscription",
                           "Subscription::~Subscription - removing instance"));
}

}  // namespace
