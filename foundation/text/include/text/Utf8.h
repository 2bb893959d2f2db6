// Standard UTF-8 to and from the UTF-16 code units of a Java string. JNI's
// NewStringUTF and GetStringUTFChars use *modified* UTF-8 (a supplementary
// character as two 3-byte surrogates, U+0000 as C0 80) and take standard 4-byte
// sequences and malformed bytes wrongly, so text crossing between Java and
// plug-ins, model files or the file system is converted here and goes through
// NewString / GetStringRegion instead. Header-only: the host and the audio
// classifier are separate libraries and each compiles its own copy.
#ifndef TARNEL_TEXT_UTF8_H
#define TARNEL_TEXT_UTF8_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel::text {

inline constexpr char16_t kReplacement = u'\uFFFD';

namespace detail {

// The range the byte after a lead byte must lie in (the second byte of the
// well-formed sequences of the Unicode standard's table 3-7); the bytes after
// that are 80..BF. E0 and F0 exclude overlong forms, ED the surrogates
// D800..DFFF, F4 everything above U+10FFFF.
struct SecondByte {
  unsigned char low;
  unsigned char high;
};
constexpr SecondByte secondByteAfter(unsigned char lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

// Length of the sequence a lead byte starts, 0 when it starts none (80..C1 are
// continuation bytes or overlong 2-byte leads, F5..FF lie above U+10FFFF).
constexpr std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

constexpr char32_t leadBits(unsigned char lead, std::size_t length) {
  return length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
}

}  // namespace detail

// Appends to out the UTF-16 code units of text (bytes, read as UTF-8; may hold
// NUL, which becomes U+0000). A code point above U+FFFF becomes a surrogate
// pair. Each maximal subpart of an ill-formed sequence (the longest start of a
// well-formed sequence, or else a single byte) becomes one U+FFFD, as the
// Unicode standard recommends: "\xE2\x82" truncated is one U+FFFD, an overlong
// "\xC0\xAF" or an encoded surrogate "\xED\xA0\x80" one per byte. Any thread;
// throws std::bad_alloc only.
inline void appendUtf16(std::u16string& out, std::string_view text) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    const std::size_t length = detail::sequenceLength(lead);
    if (length == 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    if (length == 0) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    char32_t cp = detail::leadBits(lead, length);
    std::size_t taken = 1;  // bytes of the sequence that fit so far
    for (; taken < length && i + taken < text.size(); ++taken) {
      const unsigned char next = byte(i + taken);
      const detail::SecondByte range =
          taken == 1 ? detail::secondByteAfter(lead) : detail::SecondByte{0x80, 0xBF};
      if (next < range.low || next > range.high) break;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    i += taken;
    if (taken < length) {
      // A maximal subpart: the byte that broke the sequence starts the next one.
      out.push_back(kReplacement);
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

// The UTF-16 code units of text read as UTF-8; see appendUtf16.
inline std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  appendUtf16(out, text);
  return out;
}

// The UTF-8 bytes of UTF-16 code units (n of them), for a NUL-terminated native
// string: a surrogate pair becomes its 4-byte sequence; a lone surrogate, which
// stands for no character, and U+0000, which a NUL-terminated string cannot
// hold without losing the rest of the text, each become U+FFFD. Any thread;
// throws std::bad_alloc only.
inline std::string utf16ToUtf8(const char16_t* units, std::size_t n) {
  std::string out;
  out.reserve(n);
  const auto put = [&](char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      put(0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (units[i + 1] - 0xDC00)));
      ++i;
    } else if ((unit >= 0xD800 && unit <= 0xDFFF) || unit == 0) {
      put(kReplacement);
    } else {
      put(unit);
    }
  }
  return out;
}

}  // namespace tarnel::text

#endif
