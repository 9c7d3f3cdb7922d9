// Number text forms, the UTF-8 codec and the hexadecimal / Base64 forms of bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "core/lang/Base64.h"
#include "core/lang/Binary.h"
#include "core/lang/Hex.h"
#include "core/lang/String.h"
#include "core/lang/Utf8.h"

using gt::core::Base64;
using gt::core::Binary;
using gt::core::Hex;
using gt::core::String;
using gt::core::Utf8;

namespace {

// Each value is narrowed to uint8_t, so a value outside 0..255 would keep only its low 8 bits;
// every table below passes values in 0..255.
Binary bytes(std::initializer_list<int> values) {
  Binary b;
  for (int v : values) b.append(static_cast<uint8_t>(v));
  return b;
}

// As the table shows, doubles print with at most 15 significant digits and switch to exponent form
// with a sign and at least two exponent digits. For example, 123456789012345678.0 rounds to
// 1.23456789012346e+17, and 1.0/3 gives fifteen threes. Negative zero keeps its sign.
TEST(NumberText, FormatsEveryType) {
  EXPECT_EQ(String::valueOf(static_cast<signed char>(-128)), u"-128");
  EXPECT_EQ(String::valueOf(static_cast<short>(32767)), u"32767");
  EXPECT_EQ(String::valueOf(INT_MIN), u"-2147483648");
  EXPECT_EQ(String::valueOf(0), u"0");
  EXPECT_EQ(String::valueOf(LLONG_MIN), u"-9223372036854775808");
  EXPECT_EQ(String::valueOf(4294967295u), u"4294967295");
  const struct {
    double value;
    const char16_t* text;
  } doubles[] = {{0.1, u"0.1"},
                 {1.0, u"1"},
                 {-2.5, u"-2.5"},
                 {1e20, u"1e+20"},
                 {123456789012345678.0, u"1.23456789012346e+17"},
                 {1.0 / 3, u"0.333333333333333"},
                 {1e-7, u"1e-07"},
                 {-0.0, u"-0"}};
  // Streaming the value names the failing row in the test output.
  for (const auto& d : doubles) EXPECT_EQ(String::valueOf(d.value), d.text) << d.value;
  EXPECT_EQ(String::fromBool(true), u"true");
  EXPECT_EQ(String::fromBool(false), u"false");
}

// The parse skips leading blanks, takes one optional sign, and reads digits up to the first
// non-digit; text with no digit gives 0. Out-of-range values clamp rather than wrap: "2147483648"
// fits the 64-bit parse but toInt gives INT_MAX, and 24 nines after a minus give LLONG_MIN.
TEST(NumberText, DecimalParseFollowsRuntimeRules) {
  const struct {
    const char16_t* text;
    long long asLongLong;
    int asInt;
  } cases[] = {
      {u"42", 42, 42},
      {u"  \t-17xyz", -17, -17},
      {u"+8", 8, 8},
      {u"", 0, 0},
      {u"abc", 0, 0},
      {u"-", 0, 0},
      {u"- 5", 0, 0},
      {u"12 34", 12, 12},
      {u"3.9", 3, 3},
      {u"2147483648", 2147483648LL, INT_MAX},
      {u"-2147483649", -2147483649LL, INT_MIN},
      {u"9223372036854775807", LLONG_MAX, INT_MAX},
      {u"9223372036854775808", LLONG_MAX, INT_MAX},
      {u"-9223372036854775808", LLONG_MIN, INT_MIN},
      {u"-99999999999999999999999", LLONG_MIN, INT_MIN},
      {u"000000000000000000000000000012", 12, 12},
  };
  // Both widths parse the same text, so a clamp in toInt shows up against the unclamped 64-bit
  // result.
  for (const auto& c : cases) {
    EXPECT_EQ(String(c.text).toLongLong(), c.asLongLong) << String(c.text);
    EXPECT_EQ(String(c.text).toInt(), c.asInt) << String(c.text);
  }
  // The narrow types keep the low bits of the 32-bit parse.
  EXPECT_EQ(String(u"300").toSignedChar(), 44);
  EXPECT_EQ(String(u"-1").toSignedChar(), -1);
  // Worked number: 70000 - 65536 = 4464, just as 300 - 256 = 44 for the signed char. In-range
  // values such as -32768 come through unchanged.
  EXPECT_EQ(String(u"70000").toShort(), 4464);
  EXPECT_EQ(String(u"-32768").toShort(), -32768);
}

TEST(NumberText, DoubleParse) {
  const struct {
    const char16_t* text;
    double value;
  } cases[] = {{u"1.5", 1.5}, {u"  -2.25e2abc", -225},
               {u"+.5", 0.5}, {u"1e", 1},
               {u"", 0},      {u"x1", 0},
               {u"7", 7},     {u"1,5", 1},
               {u"0.1", 0.1}, {u"1e-400", 0}};
  // EXPECT_DOUBLE_EQ allows a few units in the last place, so 0.1 need only land on a nearby
  // double.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(String(c.text).toDouble(), c.value) << String(c.text);
  // Overflow gives infinity, not a clamp to the largest double.
  EXPECT_TRUE(std::isinf(String(u"1e400").toDouble()));
  // Round trip of the 15-digit text form.
  EXPECT_DOUBLE_EQ(String::valueOf(0.1 + 0.2).toDouble(), 0.3);
}

// hexOf prints a sign and a lowercase magnitude, not two's complement: -26 gives "-1a", and
// INT_MIN has magnitude 2147483648 = 0x80000000. The table shows hexToInt taking digits from the
// end of the text back to the first non-hex character. So "12G4" gives 4, "1 f" gives 15, and
// "0x1A" stops at the x, giving 0x1A = 26.
TEST(NumberText, HexFormAndBackwardsHexParse) {
  EXPECT_EQ(String::hexOf(255), u"ff");
  EXPECT_EQ(String::hexOf(0), u"0");
  EXPECT_EQ(String::hexOf(-26), u"-1a");
  EXPECT_EQ(String::hexOf(INT_MIN), u"-80000000");
  const struct {
    const char16_t* text;
    int value;
  } cases[] = {{u"0x1A", 26},         {u"-1A", -26},     {u"12G4", 4}, {u"", 0},
               {u"ff", 255},          {u"FFFFFFFF", -1}, {u"-", 0},    {u"x", 0},
               {u"1 f", 15},          {u"100000000", 0},  // 64-bit value cut to 32 bits
               {u"7fffffff", INT_MAX}};
  // "FFFFFFFF" reads -1 because the value is cut to 32 signed bits.
  for (const auto& c : cases) EXPECT_EQ(String(c.text).hexToInt(), c.value) << String(c.text);
  // Digits beyond 16 places wrap away in the 64-bit arithmetic instead of overflowing.
  EXPECT_EQ(String(u"10000000000000001").hexToLongLong(), 1);
}

// The table shows the rules. A lead byte that can start no valid sequence gives one U+FFFD per
// byte. A valid prefix cut short gives a single U+FFFD, and decoding resumes at the byte that
// broke it. A 0 byte ends decoding even inside a cut sequence. The BOM is dropped only when all
// three of its bytes are present.
TEST(Utf8Codec, DecodesValidTextAndMarksMalformedBytes) {
  const struct {
    Binary in;
    String out;
  } cases[] = {
      {bytes({0x41, 0x62}), u"Ab"},
      {bytes({0xEF, 0xBB, 0xBF, 0x41}), u"A"},  // BOM skipped
      {bytes({0xEF, 0xBB, 0xBF}), u""},         // BOM alone
      {bytes({0xEF, 0xBB}), u"\uFFFD"},         // two bytes: no BOM rule; a cut sequence
      {bytes({0xC3, 0xA4, 0xE4, 0xB8, 0xAD}), u"\u00E4\u4E2D"},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},  // surrogate pair
      {bytes({0x41, 0x00, 0x42}), u"A"},                 // stops at the first 0 byte
      {bytes({0x80}), u"\uFFFD"},
      {bytes({0xC0, 0x80}), u"\uFFFD\uFFFD"},              // overlong: two invalid bytes
      {bytes({0xE0, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
      {bytes({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {bytes({0xE4, 0xB8, 0x41}), u"\uFFFDA"},  // maximal subpart, then resume at 'A'
      {bytes({0xF0, 0x9F, 0x98}), u"\uFFFD"},   // truncated at the end
      {bytes({0xE4, 0xB8, 0x00, 0x41}), u"\uFFFD"},
      {bytes({0xFF, 0xFE, 0x41}), u"\uFFFD\uFFFDA"},
      {Binary(), u""},
  };
  // The input's hex form labels the failing row.
  for (const auto& c : cases) EXPECT_EQ(String::fromUtf8(c.in), c.out) << c.in.toHex();
  // The system code page path has no BOM rule.
  EXPECT_EQ(String::fromAnsi(bytes({0xEF, 0xBB, 0xBF, 0x41})), u"\uFEFFA");
  EXPECT_EQ(String::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"), u"\u4E2D\u6587");
  // The std::string keeps its embedded 0 (length 3), yet decoding still stops there.
  EXPECT_EQ(String::fromUtf8(std::string("a\0b", 3)), u"a");
}

// Encoding turns each unpaired surrogate into the three-byte U+FFFD form and stops at the first 0
// unit.
TEST(Utf8Codec, EncodesAndRoundTrips) {
  const struct {
    String in;
    Binary out;
  } cases[] = {
      {u"A\u00E4\u4E2D", bytes({0x41, 0xC3, 0xA4, 0xE4, 0xB8, 0xAD})},
      {u"\U0001F600", bytes({0xF0, 0x9F, 0x98, 0x80})},
      {String(u"\xD800", 1), bytes({0xEF, 0xBF, 0xBD})},         // lone high surrogate
      {String(u"\xDC00x", 2), bytes({0xEF, 0xBF, 0xBD, 0x78})},  // lone low surrogate
      {String(u"a\0b", 3), bytes({0x61})},                       // stops at a 0 unit
      {String(), Binary()},
  };
  for (const auto& c : cases) EXPECT_EQ(c.in.toUtf8(), c.out) << c.out.toHex();
  // The code points sit at each UTF-8 length boundary, so both edges of the 1-, 2-, 3- and 4-byte
  // forms round-trip.
  String all;
  for (char32_t cp : {0x1u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    if (cp >= 0x10000) {
      // Worked number: for 0x10FFFF, cp - 0x10000 = 0xFFFFF. Shifting right by 10 gives 0x3FF, so
      // the high unit is 0xDBFF, and the low 10 bits give 0xDFFF.
      all.append(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.append(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      all.append(static_cast<char16_t>(cp));
    }
  }
  EXPECT_EQ(String::fromUtf8(all.toUtf8()), all);
  EXPECT_EQ(String::fromUtf8(all.toStdString()), all);
  // 0x1 and 0x7F take 1 byte, 0x80 and 0x7FF take 2, 0x800 and 0xFFFF take 3, and the last two
  // take 4, for 20 bytes in all.
  EXPECT_EQ(all.toUtf8().length(), 1 + 1 + 2 + 2 + 3 + 3 + 4 + 4);
}

// toHex writes two uppercase digits per byte. fromHex accepts either case, gives an empty Binary
// for odd-length text, and reads any non-digit as 0.
TEST(BinaryText, Hex) {
  EXPECT_EQ(bytes({0x0F, 0xA0}).toHex(), u"0FA0");
  EXPECT_EQ(Binary().toHex(), u"");
  const struct {
    const char16_t* text;
    Binary out;
  } cases[] = {{u"0fa0", bytes({0x0F, 0xA0})},
               {u"0FA0", bytes({0x0F, 0xA0})},
               {u"ABC", Binary()},              // odd length
               {u"zz1g", bytes({0x00, 0x10})},  // other characters count as 0
               {u"", Binary()},
               {u"\u00E4", bytes({0x00})}};  // read as UTF-8: two bytes C3 A4, both non-digits
  for (const auto& c : cases) EXPECT_EQ(Binary::fromHex(c.text), c.out) << String(c.text);
  Binary all;
  // All 256 byte values must survive the encode/decode round trip.
  for (int i = 0; i < 256; ++i) all.append(static_cast<uint8_t>(i));
  EXPECT_EQ(Hex::decode(Hex::encode(all)), all);
}

// Decoding gives an empty Binary when the length is not a multiple of 4, and characters outside
// the alphabet add zero bits.
TEST(BinaryText, Base64) {
  const struct {
    const char* plain;
    const char16_t* encoded;
  } cases[] = {{"", u""},        {"a", u"YQ=="},        {"ab", u"YWI="},
               {"abc", u"YWJj"}, {"abcd", u"YWJjZA=="}, {"\xFF\xFE\xFD", u"//79"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Binary(c.plain).toBase64(), c.encoded) << c.plain;
    EXPECT_EQ(Binary::fromBase64(c.encoded), Binary(c.plain)) << c.plain;
  }
  EXPECT_EQ(Binary::fromBase64(u"YWJjZ"), Binary());  // 5 characters
  EXPECT_EQ(Binary::fromBase64(u"YWI"), Binary());
  EXPECT_EQ(Binary::fromBase64(u"A!!A"), bytes({0x00, 0x00, 0x00}));  // bad chars = 0 bits
  // Four pad characters carry no data bits, so nothing is produced.
  EXPECT_EQ(Binary::fromBase64(u"===="), Binary());
  EXPECT_EQ(Binary::fromBase64(u"Y==="), Binary());  // 6 bits make no whole byte
  Binary all;
  // The descending order puts every byte value in a different position from the hex round trip.
  for (int i = 0; i < 256; ++i) all.append(static_cast<uint8_t>(255 - i));
  EXPECT_EQ(Base64::decode(Base64::encode(all)), all);
}

}  // namespace
