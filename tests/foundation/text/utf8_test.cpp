// The UTF-8 conversions behind every string the host and the classifier hand to
// Java and the host takes from it: well-formed text of every sequence length
// comes through exactly (supplementary characters as surrogate pairs), and each
// maximal ill-formed part becomes one U+FFFD, as the Unicode standard
// recommends, so nothing after it is lost.
#include <text/Utf8.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using tarnel::text::utf16ToUtf8;
using tarnel::text::utf8ToUtf16;

// Readable failures: the code units in hex.
std::string hex(const std::u16string& units) {
  std::string out;
  for (char16_t u : units) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X ", static_cast<unsigned>(u));
    out += text;
  }
  return out;
}

TEST(Utf8ToUtf16Test, DecodesWellFormedAndReplacesMaximalIllFormedParts) {
  struct Case {
    const char* what;
    std::string_view utf8;
    std::u16string want;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"empty", ""sv, u""},
      {"ASCII JSON", R"({"v":"x"})"sv, u"{\"v\":\"x\"}"},
      {"two bytes", "caf\xC3\xA9"sv, u"caf\u00E9"},
      {"three bytes, CJK", "\xE4\xB8\xAD\xE6\x96\x87"sv, u"\u4E2D\u6587"},
      {"four bytes, emoji in JSON", "{\"v\":\"\xF0\x9F\x98\x80\"}"sv, u"{\"v\":\"\U0001F600\"}"},
      {"edges of each length", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"sv,
       u"\u007F\u0080\u07FF\u0800\uFFFF"},
      {"first and last supplementary", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"sv, u"\U00010000\U0010FFFF"},
      {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80"sv, u"\uD7FF\uE000"},
      {"U+FFFD itself", "\xEF\xBF\xBD"sv, u"\uFFFD"},
      {"embedded NUL", "a\0b"sv, std::u16string(u"a\0b", 3)},
      // Ill-formed input: one U+FFFD per maximal subpart.
      {"lone continuation bytes", "a\x80\xBF" "b"sv, u"a\uFFFD\uFFFDb"},
      {"bytes that never occur", "\xC0\xC1\xF5\xFF"sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong slash, two bytes", "\xC0\xAF"sv, u"\uFFFD\uFFFD"},
      {"overlong, three bytes", "\xE0\x80\xAF"sv, u"\uFFFD\uFFFD\uFFFD"},
      {"overlong, four bytes", "\xF0\x80\x80\xAF"sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"encoded high surrogate", "\xED\xA0\x80"sv, u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate pair (CESU-8)", "\xED\xA0\xBD\xED\xB8\x80"sv,
       u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"modified UTF-8 NUL", "\xC0\x80"sv, u"\uFFFD\uFFFD"},
      {"truncated two bytes at the end", "ab\xC3"sv, u"ab\uFFFD"},
      {"truncated three bytes at the end", "\xE2\x82"sv, u"\uFFFD"},
      {"truncated four bytes at the end", "\xF0\x9F\x98"sv, u"\uFFFD"},
      {"truncated sequence before ASCII", "\xF0\x9F\x98z"sv, u"\uFFFDz"},
      {"truncated sequence before a good one", "\xE2\x82\xC3\xA9"sv, u"\uFFFD\u00E9"},
      {"lead after a lead", "\xE2\xF0\x9F\x98\x80"sv, u"\uFFFD\U0001F600"},
      // The standard's own example (Unicode 15, table 3-8): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"sv,
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string got = utf8ToUtf16(c.utf8);
    EXPECT_EQ(got, c.want) << "got " << hex(got) << "want " << hex(c.want);
  }
}

// Java's UTF-16 to the UTF-8 of a NUL-terminated native string: pairs become 4
// bytes, and what UTF-8 text cannot hold (a lone surrogate) or a C string cannot
// (U+0000) becomes U+FFFD.
TEST(Utf16ToUtf8Test, EncodesPairsAndReplacesWhatCannotCross) {
  struct Case {
    const char* what;
    std::u16string utf16;
    std::string want;
  };
  const Case cases[] = {
      {"empty", u"", ""},
      {"ASCII", u"seq 1", "seq 1"},
      {"each length", u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"emoji, a pair", u"{\"v\":\"\U0001F600\"}", "{\"v\":\"\xF0\x9F\x98\x80\"}"},
      {"last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lone high surrogate", u"a\xD83D" u"b", "a\xEF\xBF\xBD" "b"},
      {"lone low surrogate", u"a\xDE00", "a\xEF\xBF\xBD"},
      {"high surrogate at the end", u"\xD83D", "\xEF\xBF\xBD"},
      {"pair in the wrong order", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"U+0000", std::u16string(u"a\0b", 3), "a\xEF\xBF\xBD" "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf16ToUtf8(c.utf16.data(), c.utf16.size()), c.want);
  }
}

// Every code point from U+0000 to U+10FFFF but the surrogates, encoded by hand,
// decodes to itself, and (but U+0000) encodes back to the same bytes: the
// conversions accept and produce all of standard UTF-8.
TEST(Utf8Utf16Test, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    if (cp < 0x80) {
      utf8 += static_cast<char>(cp);
    } else if (cp < 0x800) {
      utf8 += static_cast<char>(0xC0 | (cp >> 6));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (cp >> 12));
      utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (cp >> 18));
      utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    }
    std::u16string want;
    if (cp < 0x10000) {
      want += static_cast<char16_t>(cp);
    } else {
      want += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      want += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    const std::u16string got = utf8ToUtf16(utf8);
    if (got != want) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << ": got " << hex(got);
      return;
    }
    if (cp != 0 && utf16ToUtf8(want.data(), want.size()) != utf8) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << " does not encode back";
      return;
    }
  }
}

}  // namespace
