// Native context values for tests: a sample item that exercises every field's
// edge (NaN payload, -0.0, infinity, extreme times, bytes >= 0x80, non-ASCII
// text), and comparisons that take doubles bit for bit.
#ifndef TARNEL_TEST_SUPPORT_VALUES_H
#define TARNEL_TEST_SUPPORT_VALUES_H

#include <vossel/Types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnel::test {

inline uint64_t bitsOf(double value) {
  uint64_t result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

inline double doubleFromBits(uint64_t pattern) {
  double result;
  std::memcpy(&result, &pattern, sizeof result);
  return result;
}

inline std::vector<uint8_t> bytesOf(const ContextFramework::DataSetIdent& ident) {
  return {ident.value, ident.value + ContextFramework::DataSetIdent::kSize};
}

inline ContextFramework::Item sampleItem() {
  ContextFramework::Item item;
  for (int i = 0; i < 16; ++i) item.dataSet.value[i] = static_cast<unsigned char>(0x80 + 7 * i);
  item.referenceLocation = {false, doubleFromBits(0x7ff8000000000001ull),  // NaN with a payload
                            -0.0, std::numeric_limits<double>::infinity()};
  item.referenceTime = {false, -1, 60};
  item.createdTime = {false, 1700000000000, -120};
  item.receivedTime = {true, std::numeric_limits<int64_t>::max(), 0};
  item.value = "{\"temperature\":\"21.5 \xc2\xb0" "C\",\"city\":\"Z\xc3\xbcrich\"}";
  return item;
}

// Every field equal, doubles bit for bit.
inline void expectSameItem(const ContextFramework::Item& want, const ContextFramework::Item& got) {
  EXPECT_EQ(bytesOf(want.dataSet), bytesOf(got.dataSet));
  EXPECT_EQ(want.referenceLocation.unknown, got.referenceLocation.unknown);
  EXPECT_EQ(bitsOf(want.referenceLocation.latitude), bitsOf(got.referenceLocation.latitude));
  EXPECT_EQ(bitsOf(want.referenceLocation.longitude), bitsOf(got.referenceLocation.longitude));
  EXPECT_EQ(bitsOf(want.referenceLocation.altitude), bitsOf(got.referenceLocation.altitude));
  using ContextFramework::Item;
  for (auto member : {&Item::referenceTime, &Item::createdTime, &Item::receivedTime}) {
    EXPECT_EQ((want.*member).unknown, (got.*member).unknown);
    EXPECT_EQ((want.*member).gmtTime, (got.*member).gmtTime);
    EXPECT_EQ((want.*member).offset, (got.*member).offset);
  }
  EXPECT_STREQ(want.value.c_str(), got.value.c_str());
}

}  // namespace tarnel::test

#endif
