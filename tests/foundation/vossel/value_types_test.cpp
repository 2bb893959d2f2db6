// The value types host and plug-ins exchange: texts own their copies, identifiers
// order byte-wise unsigned, and defaults are what the host relies on.
#include <vossel/Types.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace ContextFramework;

namespace {

// Copies at most DataSetIdent::kSize bytes into a default ident, so a longer vector is cut off and
// a shorter one keeps the default bytes after it. For example, {1, 2, 3} gives 01 02 03 followed
// by thirteen default bytes, which the zero-by-default test expects to be zero.
DataSetIdent identFrom(std::vector<unsigned char> bytes) {
  DataSetIdent ident;
  // Taking the smaller of the two sizes keeps a vector longer than the ident from writing past
  // value.
  std::memcpy(ident.value, bytes.data(), std::min<std::size_t>(bytes.size(), DataSetIdent::kSize));
  return ident;
}

TEST(StringTest, CopiesOwnTheirText) {
  char source[] = "payload";
  String fromLiteral(source);
  source[0] = 'X';  // the String must not have kept the caller's buffer
  EXPECT_STREQ(fromLiteral.c_str(), "payload");

  String copy(fromLiteral);
  // Changing the source after copy construction shows whether the copy shares the source's buffer.
  fromLiteral = "changed";
  EXPECT_STREQ(copy.c_str(), "payload");
  EXPECT_STREQ(fromLiteral.c_str(), "changed");

  String assigned;
  assigned = copy;
  // The same check for copy assignment: emptying the source must leave the assigned String as it
  // was.
  copy = "";
  EXPECT_STREQ(assigned.c_str(), "payload");
  EXPECT_STREQ(copy.c_str(), "");
}

TEST(StringTest, NullAndEmptyGiveTheEmptyText) {
  String byDefault;
  // The cast makes the null argument a const char*, so it is the text constructor and text
  // assignment that take null here.
  String fromNull(static_cast<const char*>(nullptr));
  String assignedNull("x");
  assignedNull = static_cast<const char*>(nullptr);
  for (const String* s : {&byDefault, &fromNull, &assignedNull}) {
    // c_str must give a real empty C string, never null, so callers can pass it straight to C
    // string functions.
    ASSERT_NE(s->c_str(), nullptr);
    EXPECT_STREQ(s->c_str(), "");
  }
}

TEST(StringTest, AssigningFromItselfKeepsTheText) {
  String s("same text");
  const String& alias = s;
  // Self-assignment through a reference must not release the text before it is read.
  s = alias;
  EXPECT_STREQ(s.c_str(), "same text");
  s = s.c_str();  // the source points into the buffer being replaced
  EXPECT_STREQ(s.c_str(), "same text");
  // This assigns a suffix of its own buffer. Offset 5 of "same text" is the "t" of "text", so the
  // new text must be read before the old storage is given up.
  s = s.c_str() + 5;
  EXPECT_STREQ(s.c_str(), "text");
}

TEST(DataSetIdentTest, IsSixteenRawBytesZeroByDefault) {
  // Exactly 16 bytes means the type holds the raw identifier and nothing else, with no padding.
  static_assert(sizeof(DataSetIdent) == 16);
  DataSetIdent ident;
  for (unsigned char b : ident.value) EXPECT_EQ(b, 0);
}

TEST(DataSetIdentTest, OrdersByteWiseUnsigned) {
  struct Case {
    const char* name;
    std::vector<unsigned char> a, b;
    bool less, equal;
  };
  // identFrom pads each vector to sixteen bytes. Example: in "0xff above everything", a is ff 00…
  // and b is fe ff 00…, so the first byte decides and b < a. In the last case, a three-byte zero
  // prefix must not end the comparison the way strcmp would.
  const std::vector<Case> cases = {
      {"equal", {1, 2, 3}, {1, 2, 3}, false, true},
      {"first byte decides", {1, 0xff}, {2, 0x00}, true, false},
      {"high bit is larger, not negative", {0x7f}, {0x80}, true, false},
      {"0xff above everything", {0xff}, {0xfe, 0xff}, false, false},
      {"last byte decides", std::vector<unsigned char>(15, 9), [] {
         // Fifteen 9s followed by a 1, so this differs from the other vector only in its sixteenth
         // byte, which is padded zero there.
         auto v = std::vector<unsigned char>(15, 9);
         v.push_back(1);
         return v;
       }(), true, false},
      {"no NUL stops the comparison", {0, 0, 0, 5}, {0, 0, 0, 4}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataSetIdent a = identFrom(c.a), b = identFrom(c.b);
    EXPECT_EQ(a < b, c.less);
    EXPECT_EQ(a == b, c.equal);
    // Exactly one of a < b, a == b and b < a must hold, so the operators form a consistent strict
    // order.
    EXPECT_EQ(b < a, !c.less && !c.equal);
  }
}

TEST(DataSetIdentTest, KeysAMapByAllSixteenBytes) {
  std::map<DataSetIdent, int> registry;
  // 'a' with zero padding sorts below the same bytes ending in 1, and both sort below a first byte
  // of 0xf0. This gives the expected value order 1, 2, 3.
  const DataSetIdent low = identFrom({'a'}), high = identFrom({0xf0});
  DataSetIdent lastByte = low;
  lastByte.value[15] = 1;
  registry[high] = 3;
  registry[lastByte] = 2;
  registry[low] = 1;
  // Three entries show that the map tells apart idents that differ only in byte 15.
  ASSERT_EQ(registry.size(), 3u);
  std::vector<int> order;
  for (const auto& [key, value] : registry) order.push_back(value);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  DataSetIdent copy;
  copy = lastByte;
  // A copy-assigned ident must compare equal to the stored key for the lookup to find it.
  EXPECT_EQ(registry.at(copy), 2);
}

TEST(ItemTest, DefaultsAreZeroUnknownAndEmpty) {
  const Item item;
  // A default ident compares equal to the item's data set, so the item starts with no data set.
  EXPECT_EQ(item.dataSet, DataSetIdent());
  EXPECT_TRUE(item.referenceLocation.unknown);
  EXPECT_EQ(item.referenceLocation.latitude, 0.0);
  EXPECT_EQ(item.referenceLocation.longitude, 0.0);
  EXPECT_EQ(item.referenceLocation.altitude, 0.0);
  for (const DateTime* t : {&item.referenceTime, &item.createdTime, &item.receivedTime}) {
    EXPECT_TRUE(t->unknown);
    EXPECT_EQ(t->gmtTime, 0);
    EXPECT_EQ(t->offset, 0);
  }
  EXPECT_STREQ(item.value.c_str(), "");
}

TEST(ItemTest, CopyIsIndependent) {
  Item item;
  item.dataSet = identFrom({0x80, 1});
  // The brace order follows the fields checked below: unknown false, gmtTime -5, then offset 3600.
  item.createdTime = DateTime{false, -5, 3600};
  item.value = "{ \"a\": 1 }";
  Item copy = item;
  item.value = "other";
  // Changing the original's byte after the copy shows that the copy holds its own identifier
  // bytes.
  item.dataSet.value[0] = 0;
  EXPECT_STREQ(copy.value.c_str(), "{ \"a\": 1 }");
  EXPECT_EQ(copy.dataSet, identFrom({0x80, 1}));
  EXPECT_FALSE(copy.createdTime.unknown);
  EXPECT_EQ(copy.createdTime.gmtTime, -5);
}

TEST(SubscriptionTupletTest, DefaultsAndCopies) {
  SubscriptionTuplet tuplet;
  EXPECT_STREQ(tuplet.identifier.c_str(), "");
  EXPECT_STREQ(tuplet.options.c_str(), "");
  EXPECT_FALSE(tuplet.includeAllData);

  tuplet.identifier = "location";
  tuplet.options = "fine";
  tuplet.includeAllData = true;
  SubscriptionTuplet copy = tuplet;
  // Emptying the original's identifier after the copy must leave the copy's text intact.
  tuplet.identifier = "";
  EXPECT_STREQ(copy.identifier.c_str(), "location");
  EXPECT_STREQ(copy.options.c_str(), "fine");
  EXPECT_TRUE(copy.includeAllData);
}

}  // namespace
