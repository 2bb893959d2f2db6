// Value conversion between the native context types and their Java classes,
// inside a real VM under -Xcheck:jni.
#include "jni/JNITypesConversion.h"
#include "jni/handleAttach.h"

#include <support/conversion_cache.h>
#include <support/jvm.h>
#include <support/log_capture.h>
#include <support/values.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using ContextFramework::DataSetIdent;
using ContextFramework::DateTime;
using ContextFramework::Item;
using ContextFramework::JNITypesConversion;
using ContextFramework::LocationCoordinate;
using ContextFramework::SubscriptionTuplet;
using ContextFramework::CFSubscriptionState;
using namespace tarnel::test::jvm;
using tarnel::test::bytesOf;
using tarnel::test::expectSameItem;
using tarnel::test::sampleItem;

// Doubles are compared by bit pattern because EXPECT_EQ on values would fail for any NaN (NaN
// never equals itself) and would let -0.0 pass as 0.0.
uint64_t bits(double value) { return tarnel::test::bitsOf(value); }
double fromBits(uint64_t pattern) { return tarnel::test::doubleFromBits(pattern); }

// Package prefix in JNI slash form; javaObject appends a simple class name to it, so
// "DataSetIdent" becomes "com/zelvo/context/service/DataSetIdent".
constexpr char kService[] = "com/zelvo/context/service/";
// Field signatures for getObject/setObject: an object type is written as L, the class name and a
// semicolon.
constexpr char kDateTimeSig[] = "Lcom/zelvo/context/service/DateTime;";
constexpr char kIdentSig[] = "Lcom/zelvo/context/service/DataSetIdent;";
constexpr char kLocationSig[] = "Lcom/zelvo/context/service/LocationCoordinate;";
// Nested enum classes are named with '$' between the outer and inner class, both as class names
// and inside signatures.
constexpr char kActionClass[] = "com/zelvo/context/service/CFSubscriptionState$CFActionCode";
constexpr char kStatusClass[] = "com/zelvo/context/service/CFSubscriptionState$CFActionStatus";
constexpr char kActionSig[] = "Lcom/zelvo/context/service/CFSubscriptionState$CFActionCode;";
constexpr char kStatusSig[] = "Lcom/zelvo/context/service/CFSubscriptionState$CFActionStatus;";

// Copies exactly DataSetIdent::kSize bytes from the vector. Every caller here passes a 16-byte
// vector, so the copy relies on kSize being no larger than that.
DataSetIdent identOf(const std::vector<uint8_t>& bytes) {
  DataSetIdent ident;
  std::memcpy(ident.value, bytes.data(), DataSetIdent::kSize);
  return ident;
}

// Doubles that must survive the trip bit for bit.
const uint64_t kDoublePatterns[] = {
    0x7ff8000000000001ull,  // quiet NaN with a payload
    0xfff80000deadbeefull,  // negative quiet NaN with a payload
    0x8000000000000000ull,  // -0.0
    0x7ff0000000000000ull,  // +infinity
    0xfff0000000000000ull,  // -infinity
    0x0000000000000001ull,  // smallest subnormal
    0x7fefffffffffffffull,  // largest finite
    0x400921fb54442d18ull,  // pi
};

// Runs each test inside the VM that JvmTest provides, and fills the conversion cache first so the
// Create/Write/Read routines have the class data they look up.
class ConversionTest : public JvmTest {
 protected:
  // The base SetUp must run first: ensureConversionCache needs the JNIEnv that env() returns.
  void SetUp() override {
    JvmTest::SetUp();
    tarnel::test::ensureConversionCache(env());
  }

  // Calls a Create routine with the fixture's environment and wraps whatever it stored in a Local.
  // When Create leaves null the Local is empty, which tests catch with ASSERT_TRUE before using
  // it.
  Local<jobject> make(void (*create)(JNIEnv*, jobject*)) {
    jobject out = nullptr;
    create(env(), &out);
    return Local<jobject>(env(), out);
  }

  // Builds a Java object through newObject rather than a Create routine, so a test can set its
  // fields to exactly the state it wants, nulls included.
  Local<jobject> javaObject(const std::string& simpleName) {
    return newObject(env(), (std::string(kService) + simpleName).c_str());
  }

  // Fetches an enum constant as the static field of that name on the enum class. Note that the
  // argument order differs from getStaticObject, which takes the signature last.
  Local<jobject> enumConstant(const char* className, const char* signature, const char* name) {
    return getStaticObject(env(), className, name, signature);
  }
};

// Each 16-byte pattern is written into a freshly created Java object, checked field by field, then
// read back into an identifier pre-filled with a different byte.
TEST_F(ConversionTest, DataSetIdentRoundTripsByteForByte) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"zeros", std::vector<uint8_t>(16, 0)},
      {"high bytes", {0x80, 0x81, 0x8f, 0x90, 0xa0, 0xbf, 0xc0, 0xc3, 0xe2, 0xef, 0xf0, 0xf7, 0xfe,
                      0xff, 0x7f, 0x00}},
      {"generated style", {'!', '0', 'A', 'z', '}', '#', '5', 'Q', 'q', '[', ']', '{', '@', '9',
                           'b', 'B'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Local<jobject> java = make(&JNITypesConversion::CreateJavaDataSetIdent);
    ASSERT_TRUE(java);
    JNITypesConversion::WriteJavaDataSetIdent(env(), identOf(c.bytes), java.get());
    // vLength is expected to be 16 for every pattern, whatever the contents.
    EXPECT_EQ(16, getInt(env(), java.get(), "vLength"));
    EXPECT_EQ(c.bytes, getBytes(env(), java.get(), "value"));

    // 0x55 occurs in none of the case patterns, so a read that left the identifier untouched would
    // fail the comparison below.
    DataSetIdent back = identOf(std::vector<uint8_t>(16, 0x55));
    JNITypesConversion::ReadJavaDataSetIdent(env(), java.get(), back);
    EXPECT_EQ(c.bytes, bytesOf(back));
  }
}

// Only the Java array's own length matters. With 16 or more bytes the first 16 are copied; with
// fewer, or with a null array, the native identifier keeps its preset bytes. vLength is never
// consulted.
TEST_F(ConversionTest, DataSetIdentReadTakesSixteenBytesAndIgnoresLength) {
  std::vector<uint8_t> preset(16, 0x42);
  std::vector<uint8_t> sixteen(16);
  // sixteen holds 0xf0 through 0xff. twenty adds four bytes after them, which the read has to
  // drop.
  for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<uint8_t>(0xf0 + i);
  std::vector<uint8_t> twenty = sixteen;
  twenty.insert(twenty.end(), {1, 2, 3, 4});
  struct Case {
    const char* name;
    bool nullArray;
    std::vector<uint8_t> array;
    int vLength;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {"exact, vLength ignored", false, sixteen, 3, sixteen},
      {"longer array gives its first 16 bytes", false, twenty, 20, sixteen},
      {"shorter array leaves the identifier", false, {1, 2, 3, 4, 5, 6, 7, 8}, 16, preset},
      {"empty array leaves the identifier", false, {}, 0, preset},
      {"null array leaves the identifier", true, {}, 16, preset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Local<jobject> java = javaObject("DataSetIdent");
    // vLength is deliberately set to disagree with the array in several cases (3 for a 16-byte
    // array, 16 for an 8-byte one) to show that it is ignored.
    setInt(env(), java.get(), "vLength", c.vLength);
    // setBytes takes a vector, so a null array is stored through setObject with the byte-array
    // signature "[B".
    if (c.nullArray) {
      setObject(env(), java.get(), "value", "[B", nullptr);
    } else {
      setBytes(env(), java.get(), "value", c.array);
    }
    DataSetIdent ident = identOf(preset);
    JNITypesConversion::ReadJavaDataSetIdent(env(), java.get(), ident);
    EXPECT_EQ(c.want, bytesOf(ident));
    // A short or null array must not leave a Java exception pending. With one pending, most
    // further JNI calls on this env are not allowed, and -Xcheck:jni reports them.
    EXPECT_FALSE(env()->ExceptionCheck());
  }
}

// The int64 and int32 extremes check that nothing is narrowed on the way through the Java long and
// int fields. back starts with the opposite unknown flag and 99s, so each of the three fields must
// really be read.
TEST_F(ConversionTest, DateTimeRoundTripsEveryField) {
  const DateTime cases[] = {
      {true, 0, 0},
      {false, std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::min()},
      {false, std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
      {false, 1700000000123, -3600000},
  };
  // SCOPED_TRACE uses gmtTime because it differs in every case.
  for (const DateTime& time : cases) {
    SCOPED_TRACE(time.gmtTime);
    Local<jobject> java = make(&JNITypesConversion::CreateJavaDateTime);
    ASSERT_TRUE(java);
    JNITypesConversion::WriteJavaDateTime(env(), time, java.get());
    EXPECT_EQ(time.gmtTime, getLong(env(), java.get(), "gmtTime"));
    EXPECT_EQ(time.offset, getInt(env(), java.get(), "offset"));
    EXPECT_EQ(time.unknown, getBoolean(env(), java.get(), "unknown"));

    // The 99 presets differ from every case value, so a skipped field shows up as a mismatch.
    DateTime back{!time.unknown, 99, 99};
    JNITypesConversion::ReadJavaDateTime(env(), java.get(), back);
    EXPECT_EQ(time.unknown, back.unknown);
    EXPECT_EQ(time.gmtTime, back.gmtTime);
    EXPECT_EQ(time.offset, back.offset);
  }
}

// Each pattern fills three fields with different exotic values, and all of them must come back
// with identical bits.
TEST_F(ConversionTest, LocationRoundTripsDoublesBitForBit) {
  for (uint64_t pattern : kDoublePatterns) {
    SCOPED_TRACE(testing::Message() << std::hex << pattern);
    // Latitude gets the pattern, longitude its complement and altitude the pattern with the sign
    // bit flipped. For +infinity (0x7ff0000000000000), altitude becomes -infinity
    // (0xfff0000000000000) and longitude 0x800fffffffffffff, a negative subnormal.
    const LocationCoordinate location{false, fromBits(pattern), fromBits(~pattern),
                                      fromBits(pattern ^ 0x8000000000000000ull)};
    Local<jobject> java = make(&JNITypesConversion::CreateJavaLocationCoordinate);
    ASSERT_TRUE(java);
    JNITypesConversion::WriteJavaLocationCoordinate(env(), location, java.get());
    // Only latitude is checked on the Java side; the read below verifies all three fields.
    EXPECT_FALSE(getBoolean(env(), java.get(), "unknown"));
    EXPECT_EQ(pattern, bits(getDouble(env(), java.get(), "latitude")));

    LocationCoordinate back;
    JNITypesConversion::ReadJavaLocationCoordinate(env(), java.get(), back);
    EXPECT_FALSE(back.unknown);
    EXPECT_EQ(bits(location.latitude), bits(back.latitude));
    EXPECT_EQ(bits(location.longitude), bits(back.longitude));
    EXPECT_EQ(bits(location.altitude), bits(back.altitude));
  }
}

// Write is expected to put new member objects into the Item rather than fill the ones Create
// placed there. Nested members such as dataSet are converted along the way.
TEST_F(ConversionTest, ItemRoundTripsAndReplacesItsMembers) {
  const Item item = sampleItem();
  Local<jobject> java = make(&JNITypesConversion::CreateJavaItem);
  ASSERT_TRUE(java);
  // The member Create installed is captured before Write so that its identity and contents can be
  // compared afterwards.
  Local<jobject> oldCreated = getObject(env(), java.get(), "createdTime", kDateTimeSig);
  ASSERT_TRUE(oldCreated);

  // The replacement behaviour checked below matters for any Java code that still holds the old
  // member objects.
  JNITypesConversion::WriteJavaItem(env(), item, java.get());

  Local<jobject> newCreated = getObject(env(), java.get(), "createdTime", kDateTimeSig);
  EXPECT_FALSE(env()->IsSameObject(oldCreated.get(), newCreated.get()));
  // The old createdTime still reports unknown == true after Write: Write did not touch it.
  EXPECT_TRUE(getBoolean(env(), oldCreated.get(), "unknown")) << "old member was filled";
  EXPECT_EQ(item.createdTime.gmtTime, getLong(env(), newCreated.get(), "gmtTime"));
  EXPECT_EQ(item.value.c_str(), getString(env(), java.get(), "value"));
  Local<jobject> ident = getObject(env(), java.get(), "dataSet", kIdentSig);
  EXPECT_EQ(16, getInt(env(), ident.get(), "vLength"));

  Item back;
  JNITypesConversion::ReadJavaItem(env(), java.get(), back);
  expectSameItem(item, back);
}

// For each object member of the Java Item that is nulled after a full Write, Read must keep the
// receiver's own value for that member while converting every other member.
TEST_F(ConversionTest, ItemReadKeepsNativeMembersWhereJavaHoldsNull) {
  const Item sent = sampleItem();
  struct Case {
    const char* field;
    const char* signature;
  };
  const Case cases[] = {
      {"referenceLocation", kLocationSig}, {"dataSet", kIdentSig},
      {"createdTime", kDateTimeSig},       {"receivedTime", kDateTimeSig},
      {"referenceTime", kDateTimeSig},     {"value", "Ljava/lang/String;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Local<jobject> java = make(&JNITypesConversion::CreateJavaItem);
    JNITypesConversion::WriteJavaItem(env(), sent, java.get());
    // Only this one field is nulled. The rest of the Java Item still holds what Write put there.
    setObject(env(), java.get(), c.field, c.signature, nullptr);

    // These presets stand for what the receiver held before the read. For the nulled member they
    // are what must survive.
    Item preset;  // what the receiver constructed
    preset.referenceLocation = {true, 1.5, 2.5, 3.5};
    preset.createdTime = preset.receivedTime = preset.referenceTime = {true, 7, 8};
    preset.value = "preset";
    // want is the sent item with only the nulled member taken from the preset. dataSet's preset is
    // whatever a default Item holds.
    Item want = sent;
    const std::string field = c.field;
    if (field == "referenceLocation") want.referenceLocation = preset.referenceLocation;
    if (field == "dataSet") want.dataSet = preset.dataSet;
    if (field == "createdTime") want.createdTime = preset.createdTime;
    if (field == "receivedTime") want.receivedTime = preset.receivedTime;
    if (field == "referenceTime") want.referenceTime = preset.referenceTime;
    if (field == "value") want.value = preset.value;

    // The read goes into preset itself, so the same object serves as both the starting state and
    // the result.
    JNITypesConversion::ReadJavaItem(env(), java.get(), preset);
    expectSameItem(want, preset);
  }
}

// The cases cover empty strings, ASCII text with JSON punctuation, and non-ASCII text. Both
// directions must keep the bytes unchanged despite the JVM's modified UTF-8.
TEST_F(ConversionTest, TupletRoundTripsText) {
  struct Case {
    const char* identifier;
    bool includeAllData;
    const char* options;
  };
  const Case cases[] = {
      {"", false, ""},
      {"location.city", true, "{\"interval\":5}"},
      // BMP text outside ASCII; and a supplementary character, which standard
      // UTF-8 writes in 4 bytes (modified UTF-8 as two encoded surrogates).
      {"\xe6\x9d\xb1\xe4\xba\xac \xe2\x80\x93 Z\xc3\xbcrich", false, "a\xf0\x9f\x98\x80" "b"},
  };
  // SCOPED_TRACE uses the identifier, which is distinct in every case, the empty one included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    SubscriptionTuplet tuplet;
    tuplet.identifier = c.identifier;
    tuplet.includeAllData = c.includeAllData;
    tuplet.options = c.options;
    Local<jobject> java = make(&JNITypesConversion::CreateJavaSubscriptionTuplet);
    ASSERT_TRUE(java);
    JNITypesConversion::WriteJavaSubscriptionTuplet(env(), tuplet, java.get());
    EXPECT_EQ(c.identifier, getString(env(), java.get(), "identifier"));
    EXPECT_EQ(c.options, getString(env(), java.get(), "options"));
    EXPECT_EQ(c.includeAllData, getBoolean(env(), java.get(), "includeAllData"));

    // back holds "old" texts and the inverted flag, so every field must be overwritten. In the
    // first case an empty Java string must replace "old", unlike a null one (see the next test).
    SubscriptionTuplet back;
    back.identifier = "old";
    back.options = "old";
    back.includeAllData = !c.includeAllData;
    JNITypesConversion::ReadJavaSubscriptionTuplet(env(), java.get(), back);
    EXPECT_STREQ(c.identifier, back.identifier.c_str());
    EXPECT_STREQ(c.options, back.options.c_str());
    EXPECT_EQ(c.includeAllData, back.includeAllData);
  }
}

// Null is handled differently per field: null options turn into an empty string, while a null
// identifier leaves the receiver's previous text in place.
TEST_F(ConversionTest, TupletReadHandlesNullTexts) {
  struct Case {
    const char* name;
    const char* identifier;  // null: the Java field holds null
    const char* options;
    const char* wantIdentifier;
    const char* wantOptions;
  };
  // Each case nulls exactly one of the two texts, so the other one shows that reading went on past
  // the null.
  const Case cases[] = {
      {"null options become empty", "weather", nullptr, "weather", ""},
      {"null identifier keeps the previous text", nullptr, "x=1", "previous", "x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Local<jobject> java = javaObject("SubscriptionTuplet");
    setString(env(), java.get(), "identifier", c.identifier);
    setString(env(), java.get(), "options", c.options);
    setBoolean(env(), java.get(), "includeAllData", true);
    SubscriptionTuplet tuplet;
    tuplet.identifier = "previous";
    tuplet.options = "previous";
    // includeAllData is set to true in Java and must come through in both cases, so a null text
    // does not stop the read.
    JNITypesConversion::ReadJavaSubscriptionTuplet(env(), java.get(), tuplet);
    EXPECT_STREQ(c.wantIdentifier, tuplet.identifier.c_str());
    EXPECT_STREQ(c.wantOptions, tuplet.options.c_str());
    EXPECT_TRUE(tuplet.includeAllData);
  }
}

// Native codes are the constants' ordinals. The cases show that message is read first, then
// action, then status, and that a null action ends the read before the status.
TEST_F(ConversionTest, SubscriptionStateReadsOrdinalsAndStopsAtNull) {
  struct Case {
    const char* name;
    const char* action;  // constant name, null: the field holds null
    const char* status;
    const char* message;
    int wantAction;
    int wantStatus;
    const char* wantMessage;
  };
  // From these rows: action ordinals SUBSCRIBE 0, UNSUBSCRIBE 1, UNSUBSCRIBE_ALL 2, UPDATE 3,
  // UNKNOWN 4; status ordinals PENDING 0, SUCCESS 2, FAILED 3, UNKNOWN 11. In the null-action row
  // the status is SUCCESS (2) in Java, yet 11 is expected, so the status was never read.
  const Case cases[] = {
      {"all removed", "UNSUBSCRIBE_ALL", "SUCCESS", "done", 2, 2, "done"},
      {"first constants", "SUBSCRIBE", "PENDING", "", 0, 0, ""},
      {"last constants", "UNKNOWN", "UNKNOWN", "?", 4, 11, "?"},
      {"null action keeps both presets", nullptr, "SUCCESS", "only text", 4, 11, "only text"},
      {"null status keeps its preset", "UPDATE", nullptr, "half", 3, 11, "half"},
      {"null message keeps the text, codes read", "UNSUBSCRIBE", "FAILED", nullptr, 1, 3,
       "preset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Local<jobject> java = javaObject("CFSubscriptionState");
    Local<jobject> action;
    Local<jobject> status;
    // A Local that is never assigned stays empty, so its get() stores Java null for a null case.
    if (c.action) action = enumConstant(kActionClass, kActionSig, c.action);
    if (c.status) status = enumConstant(kStatusClass, kStatusSig, c.status);
    setObject(env(), java.get(), "action_code", kActionSig, action.get());
    setObject(env(), java.get(), "status_code", kStatusSig, status.get());
    setString(env(), java.get(), "message", c.message);

    // The presets 4 and 11 equal the UNKNOWN ordinals. The null-field rows therefore put other
    // constants into Java, so that a kept preset can be told apart from a read value.
    CFSubscriptionState state;
    state.action_code = 4;
    state.status_code = 11;
    state.message = "preset";
    // The message is still expected in the null-action row, which shows it is read before the
    // action.
    JNITypesConversion::ReadJavaCFSubscriptionState(env(), java.get(), state);
    EXPECT_EQ(c.wantAction, state.action_code);
    EXPECT_EQ(c.wantStatus, state.status_code);
    EXPECT_STREQ(c.wantMessage, state.message.c_str());
  }
}

// The write side puts the codes into the "code" field of the constants the object
// holds (the read side takes ordinals), so the constants are restored afterwards.
TEST_F(ConversionTest, SubscriptionStateWriteSetsTheConstantsCodes) {
  // Write stores the native codes into the "code" field of the enum constants the object refers
  // to. Those constants are shared by the whole VM, so this test changes state that every later
  // test would see.
  Local<jobject> java = make(&JNITypesConversion::CreateJavaCFSubscriptionState);
  ASSERT_TRUE(java);
  Local<jobject> action = enumConstant(kActionClass, kActionSig, "UNSUBSCRIBE_ALL");
  Local<jobject> status = enumConstant(kStatusClass, kStatusSig, "TIMEOUT");
  setObject(env(), java.get(), "action_code", kActionSig, action.get());
  setObject(env(), java.get(), "status_code", kStatusSig, status.get());
  // The constants' original codes are saved here and put back further down, keeping other tests
  // independent of this one.
  const jint actionCode = getInt(env(), action.get(), "code");
  const jint statusCode = getInt(env(), status.get(), "code");

  CFSubscriptionState state;
  state.action_code = 42;
  state.status_code = -7;
  state.message = "All subscriptions were removed successfully.";
  // The message is written into the Java object; action_code and status_code go into the
  // constants' code fields.
  JNITypesConversion::WriteJavaCFSubscriptionState(env(), state, java.get());
  EXPECT_EQ(42, getInt(env(), action.get(), "code"));
  EXPECT_EQ(-7, getInt(env(), status.get(), "code"));
  EXPECT_EQ(state.message.c_str(), getString(env(), java.get(), "message"));

  CFSubscriptionState back;
  JNITypesConversion::ReadJavaCFSubscriptionState(env(), java.get(), back);
  // Read yields the ordinals (UNSUBSCRIBE_ALL 2, TIMEOUT 10), not the 42 and -7 just written, so
  // writing and reading codes are not inverses.
  EXPECT_EQ(2, back.action_code);
  EXPECT_EQ(10, back.status_code);
  EXPECT_STREQ(state.message.c_str(), back.message.c_str());

  // Restoring the codes must happen before any further assertion can end the test, or the
  // constants would keep 42 and -7.
  setInt(env(), action.get(), "code", actionCode);
  setInt(env(), status.get(), "code", statusCode);

  // A null action object ends the routine after the message.
  setObject(env(), java.get(), "action_code", kActionSig, nullptr);
  // With action_code null, this Write is expected to update the message and then stop.
  state.message = "second";
  JNITypesConversion::WriteJavaCFSubscriptionState(env(), state, java.get());
  EXPECT_EQ("second", getString(env(), java.get(), "message"));
  // The status constant still holds its restored code, although state.status_code is -7: the
  // routine stopped before the status.
  EXPECT_EQ(statusCode, getInt(env(), status.get(), "code"));
}

// Classes of another shape: what is missing is skipped, the rest converted.
TEST_F(ConversionTest, WrongShapedClassesAreConvertedWherePossible) {
  // One sample item serves every shape. Each block uses a class from the test package that lacks
  // one field and checks that the other fields are still converted.
  const Item sent = sampleItem();
  {
    SCOPED_TRACE("Item without referenceLocation");
    // This class has no referenceLocation field, so both directions skip it and convert the rest.
    Local<jobject> java = newObject(env(), "com/zelvo/context/test/WrongShapes$ItemWithoutLocation");
    JNITypesConversion::WriteJavaItem(env(), sent, java.get());
    EXPECT_EQ(sent.value.c_str(), getString(env(), java.get(), "value"));
    Item back;
    // The preset 9.0 values must survive the read because there is no Java field to read them
    // from. want copies them over so that expectSameItem compares only the converted members.
    back.referenceLocation = {true, 9.0, 9.0, 9.0};
    JNITypesConversion::ReadJavaItem(env(), java.get(), back);
    Item want = sent;
    want.referenceLocation = back.referenceLocation;
    EXPECT_EQ(9.0, back.referenceLocation.latitude);
    expectSameItem(want, back);
  }
  {
    SCOPED_TRACE("DateTime without offset");
    Local<jobject> java = newObject(env(), "com/zelvo/context/test/WrongShapes$DateTimeWithoutOffset");
    // offset (45) has nowhere to go; gmtTime must still be written.
    JNITypesConversion::WriteJavaDateTime(env(), DateTime{false, 123, 45}, java.get());
    EXPECT_EQ(123, getLong(env(), java.get(), "gmtTime"));
    // offset 77 is expected to stay, while unknown and gmtTime are overwritten from Java.
    DateTime back{true, 0, 77};
    JNITypesConversion::ReadJavaDateTime(env(), java.get(), back);
    EXPECT_FALSE(back.unknown);
    EXPECT_EQ(123, back.gmtTime);
    EXPECT_EQ(77, back.offset);
  }
  {
    SCOPED_TRACE("LocationCoordinate without latitude");
    Local<jobject> java = newObject(env(), "com/zelvo/context/test/WrongShapes$LocationWithoutLatitude");
    JNITypesConversion::WriteJavaLocationCoordinate(env(), LocationCoordinate{false, 1, 2, 3},
                                                    java.get());
    // Latitude keeps 8 while longitude and altitude are read: a missing field in the middle does
    // not stop the remaining ones.
    LocationCoordinate back{true, 8, 8, 8};
    JNITypesConversion::ReadJavaLocationCoordinate(env(), java.get(), back);
    EXPECT_FALSE(back.unknown);
    EXPECT_EQ(8, back.latitude);
    EXPECT_EQ(2, back.longitude);
    EXPECT_EQ(3, back.altitude);
  }
  {
    // Without vLength the byte array is still written and read in full.
    SCOPED_TRACE("DataSetIdent without vLength");
    Local<jobject> java = newObject(env(), "com/zelvo/context/test/WrongShapes$IdentWithoutLength");
    JNITypesConversion::WriteJavaDataSetIdent(env(), sent.dataSet, java.get());
    EXPECT_EQ(bytesOf(sent.dataSet), getBytes(env(), java.get(), "value"));
    DataSetIdent back;
    JNITypesConversion::ReadJavaDataSetIdent(env(), java.get(), back);
    EXPECT_EQ(bytesOf(sent.dataSet), bytesOf(back));
  }
  {
    // For the tuplet a missing options field ends the read. identifier is read, options keeps
    // "kept", and includeAllData, which comes after, is not read.
    SCOPED_TRACE("SubscriptionTuplet without options stops there");
    Local<jobject> java = newObject(env(), "com/zelvo/context/test/WrongShapes$TupletWithoutOptions");
    setString(env(), java.get(), "identifier", "motion");
    setBoolean(env(), java.get(), "includeAllData", true);
    SubscriptionTuplet back;
    back.options = "kept";
    JNITypesConversion::ReadJavaSubscriptionTuplet(env(), java.get(), back);
    EXPECT_STREQ("motion", back.identifier.c_str());
    EXPECT_STREQ("kept", back.options.c_str());
    // includeAllData is true in Java but expected false here, which is what shows the read stopped
    // before it.
    EXPECT_FALSE(back.includeAllData);
  }
  {
    // Without status_code the action ordinal is still read (2) and status keeps its preset 11.
    SCOPED_TRACE("CFSubscriptionState without status_code");
    Local<jobject> java = newObject(env(), "com/zelvo/context/test/WrongShapes$StateWithoutStatus");
    Local<jobject> action = enumConstant(kActionClass, kActionSig, "UNSUBSCRIBE_ALL");
    setObject(env(), java.get(), "action_code", kActionSig, action.get());
    setString(env(), java.get(), "message", "m");
    CFSubscriptionState back;
    back.action_code = 4;
    back.status_code = 11;
    JNITypesConversion::ReadJavaCFSubscriptionState(env(), java.get(), back);
    // UNSUBSCRIBE_ALL's ordinal is 2, as in the earlier ordinal rows.
    EXPECT_EQ(2, back.action_code);
    EXPECT_EQ(11, back.status_code);
    EXPECT_STREQ("m", back.message.c_str());
  }
}

// A cache entry that init could not fill: the routines that need it do nothing.
TEST_F(ConversionTest, EmptyCacheEntriesAreSkipped) {
  // Empties a JNITypesConversion cache slot for one block and restores it in the destructor, so
  // the cache is whole again for later tests even if an assertion ends the block early.
  struct Swap {
    jobject& slot;
    jobject saved;
    // slot is a reference to the cache field itself, so assigning null here clears the cached
    // value that the conversion routines read.
    explicit Swap(jobject& s) : slot(s), saved(s) { slot = nullptr; }
    // Putting the saved value back on scope exit keeps the process-wide cache intact for the tests
    // that follow.
    ~Swap() { slot = saved; }
  };
  {
    // With objItem empty, CreateJavaItem is expected to store null into out rather than leave it
    // alone.
    Swap item(JNITypesConversion::objItem);
    // Any non-null value works here; it only proves that Create overwrote out.
    jobject out = reinterpret_cast<jobject>(&item);  // anything but null
    JNITypesConversion::CreateJavaItem(env(), &out);
    EXPECT_EQ(nullptr, out);
  }
  {
    // With objDateTime empty, Write keeps the existing createdTime object, since it cannot make a
    // replacement, but still writes the other members such as value.
    Swap time(JNITypesConversion::objDateTime);
    Local<jobject> java = make(&JNITypesConversion::CreateJavaItem);
    Local<jobject> before = getObject(env(), java.get(), "createdTime", kDateTimeSig);
    JNITypesConversion::WriteJavaItem(env(), sampleItem(), java.get());
    Local<jobject> after = getObject(env(), java.get(), "createdTime", kDateTimeSig);
    // IsSameObject compares the objects behind the two separate local references.
    EXPECT_TRUE(env()->IsSameObject(before.get(), after.get()));
    EXPECT_EQ(sampleItem().value.c_str(), getString(env(), java.get(), "value"));
  }
  // A null out pointer and a null Java object carry no expectations: these calls only have to
  // return without crashing.
  JNITypesConversion::CreateJavaItem(env(), nullptr);
  JNITypesConversion::WriteJavaItem(env(), Item(), nullptr);
  Item item;
  JNITypesConversion::ReadJavaItem(env(), nullptr, item);
}

// Create and Write run on threads the host attached itself; whatever local
// reference they left behind would pile up there until -Xcheck:jni warns.
TEST_F(ConversionTest, CreateAndWriteLeaveNoLocalReferencesOnAnAttachedThread) {
  // Each round runs five create/write pairs, so even one leaked local reference per call would add
  // up to thousands on this single attached thread.
  constexpr int kRounds = 3000;
  const Item item = sampleItem();
  SubscriptionTuplet tuplet;
  tuplet.identifier = "leak.check";
  CFSubscriptionState state;
  state.message = "m";
  // The text is kept in a writable array so that it converts to char* for the CFError initializer.
  char message[] = "Unknown DataSetIdent";
  ContextFramework::CFError error{1, 3, message};
  // The capture keeps the per-call debug lines of thousands of rounds out of the test output.
  tarnel::test::LogCapture quiet;  // WriteJavaCFError logs its progress
  bool wasAttached = true;
  bool madeAll = true;
  std::thread([&] {
    // Recorded before handleAttach: it confirms that the thread was attached by the host for this
    // test, where local references are not freed when a native call returns.
    wasAttached = isAttached();
    JNIEnv* threadEnv = nullptr;
    // If the attach fails, madeAll is cleared and the thread returns, so the test fails instead of
    // calling JNI without an environment.
    ContextFramework::handleAttach scope(vm(), &threadEnv);
    if (!threadEnv) {
      madeAll = false;
      return;
    }
    // Deletes the only reference the test itself receives, the created object, so any local
    // reference still pending afterwards came from Create or Write.
    auto roundTrip = [&](void (*create)(JNIEnv*, jobject*), auto write, const auto& value) {
      jobject out = nullptr;
      create(threadEnv, &out);
      if (!out) madeAll = false;
      write(threadEnv, value, out);
      // This runs even when Create left null; DeleteLocalRef accepts null.
      threadEnv->DeleteLocalRef(out);
    };
    for (int i = 0; i < kRounds; ++i) {
      roundTrip(&JNITypesConversion::CreateJavaItem, &JNITypesConversion::WriteJavaItem, item);
      roundTrip(&JNITypesConversion::CreateJavaDataSetIdent,
                &JNITypesConversion::WriteJavaDataSetIdent, item.dataSet);
      roundTrip(&JNITypesConversion::CreateJavaSubscriptionTuplet,
                &JNITypesConversion::WriteJavaSubscriptionTuplet, tuplet);
      roundTrip(&JNITypesConversion::CreateJavaCFError, &JNITypesConversion::WriteJavaCFError,
                error);
      // Its constants keep their codes: write back the ones they hold.
      jobject fresh = nullptr;
      // This is done outside roundTrip because the state's write changes the shared constants'
      // codes; the values 4 and 11 written back keep them as they were.
      JNITypesConversion::CreateJavaCFSubscriptionState(threadEnv, &fresh);
      CFSubscriptionState unchanged;
      unchanged.action_code = 4;
      unchanged.status_code = 11;
      unchanged.message = state.message;
      JNITypesConversion::WriteJavaCFSubscriptionState(threadEnv, unchanged, fresh);
      // Deleted here by hand, just as roundTrip does for the other types.
      threadEnv->DeleteLocalRef(fresh);
    }
  }).join();
  // Had the thread already been attached, the test would not exercise the host-attached case it is
  // about.
  EXPECT_FALSE(wasAttached);
  // Any Create that returned null, or a failed attach, clears madeAll.
  EXPECT_TRUE(madeAll);
}

}  // namespace
