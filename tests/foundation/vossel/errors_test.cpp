// Error records: SetError fills an empty slot with its own copy of the message and
// leaves every other slot alone; FreeError releases what it made. The sanitizer
// build turns a leak or a double free here into a failure.
#include <vossel/CFError.h>

#include <gtest/gtest.h>

#include <string>

using namespace ContextFramework;

namespace {

TEST(SetErrorTest, FillsAnEmptySlotWithItsOwnCopy) {
  struct Case {
    const char* name;
    int source, errCode;
    const char* message;
    std::string want;
  };
  const Case cases[] = {
      {"host error", 1, 3, "Unable to load library", "Unable to load library"},
      {"codes from Java", -7, 2147483647, "x", "x"},
      {"empty message", 0, 0, "", ""},
      {"null message gives empty text", 1, 3, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.message ? c.message : "";
    CFError* error = nullptr;
    SetError(&error, c.source, c.errCode, c.message ? buffer.c_str() : nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->source, c.source);
    EXPECT_EQ(error->errCode, c.errCode);
    ASSERT_NE(error->message, nullptr);
    buffer.assign(buffer.size(), '#');  // the record must not share the caller's text
    EXPECT_EQ(std::string(error->message), c.want);
    FreeError(error);
  }
}

TEST(SetErrorTest, NeverOverwritesAnExistingRecord) {
  CFError* error = nullptr;
  SetError(&error, 1, 3, "first");
  CFError* const first = error;
  SetError(&error, 2, 4, "second");
  ASSERT_EQ(error, first);
  EXPECT_EQ(error->source, 1);
  EXPECT_EQ(error->errCode, 3);
  EXPECT_STREQ(error->message, "first");
  FreeError(error);
}

TEST(SetErrorTest, NullSlotRecordsNothing) {
  SetError(nullptr, 1, 3, "nowhere to go");  // must neither crash nor leak
  FreeError(nullptr);
}

}  // namespace
