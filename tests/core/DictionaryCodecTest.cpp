// The byte encoding of Dictionary<Binary> (tunnel message payloads).
#include <gtest/gtest.h>

#include "core/lang/DictionaryCodec.h"

using gt::core::Array;
using gt::core::Binary;
using gt::core::Dictionary;
using gt::core::DictionaryCodec;
using gt::core::String;

namespace {

// Each int is cut to one byte and appended in order.
Binary bytes(std::initializer_list<int> values) {
  Binary b;
  for (int v : values) b.append(static_cast<uint8_t>(v));
  return b;
}

// Builds one record by hand: four marker bytes, the key bytes followed by a 0, the value length as
// 4 bytes with the low byte first, and then the value. The size is therefore 9 + key length +
// value length.
Binary record(const char* key, const Binary& value) {
  Binary out = bytes({0xDA, 0xDA, 0x00, 0x00});
  out.append(key).append(static_cast<uint8_t>(0));
  int n = value.length();
  out.append(bytes({n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, (n >> 24) & 0xFF}));
  out.append(value);
  return out;
}

TEST(DictionaryCodecFormat, EncodesTheDocumentedRecord) {
  Dictionary<Binary> d;
  d[u"a"] = bytes({1, 2});
  // The key "a" is 0x61 followed by a 0, and the length 2 is written as 02 00 00 00.
  const Binary expected = bytes({0xDA, 0xDA, 0x00, 0x00, 0x61, 0x00, 0x02, 0x00, 0x00, 0x00, 1, 2});
  EXPECT_EQ(DictionaryCodec::encode(d), expected);
  Dictionary<Binary> back;
  EXPECT_TRUE(DictionaryCodec::decode(expected, back));
  EXPECT_EQ(back, d);
  // An empty dictionary encodes to zero bytes. The overload that takes an output Binary replaces
  // its content rather than appending to it.
  EXPECT_EQ(DictionaryCodec::encode(Dictionary<Binary>()), Binary());
  Binary out("stale");
  DictionaryCodec::encode(Dictionary<Binary>(), out);
  EXPECT_TRUE(out.isEmpty());
}

TEST(DictionaryCodecFormat, RoundTripsKeysAndValuesOfEveryShape) {
  Dictionary<Binary> d;
  d[u"type"] = Binary("channel_send");
  d[u"empty"] = Binary();            // L = 0
  d[u""] = Binary("empty key");      // a key of length 0
  d[u"\u4E2D\u6587"] = Binary("x");  // UTF-8 key
  // 70000 needs more than 16 bits, so the upper bytes of the length field carry nonzero values.
  Binary big(70000, 0xAB);
  big[0] = 0;  // values may hold 0 bytes
  d[u"data"] = big;
  Dictionary<Binary> back;
  EXPECT_TRUE(DictionaryCodec::decode(DictionaryCodec::encode(d), back));
  EXPECT_EQ(back, d);
  // Every split point of the encoding: a prefix never yields an invented or partial entry.
  Dictionary<Binary> small;
  small[u"k1"] = Binary("v1");
  small[u"k2"] = Binary("value2");
  const Binary encoded = DictionaryCodec::encode(small);
  // Record boundaries in iteration order: only there is a prefix a complete encoding.
  Array<int> boundaries{0};
  for (const auto& entry : small)
    boundaries.append(boundaries.last() + 9 + entry.first.length() + entry.second.length());
  // For every cut, each decoded entry must match the original, the count must equal the number of
  // whole records before the cut, and decode must return true only when the cut falls on a
  // boundary.
  for (int cut = 0; cut <= encoded.length(); ++cut) {
    Dictionary<Binary> part;
    bool complete = DictionaryCodec::decode(encoded.left(cut), part);
    for (const auto& entry : part) EXPECT_EQ(*small.find(entry.first), entry.second) << cut;
    int whole = 0;
    while (whole + 1 < boundaries.count() && boundaries[whole + 1] <= cut) ++whole;
    EXPECT_EQ(part.count(), whole) << cut;
    EXPECT_EQ(complete, boundaries.contains(cut)) << cut;
  }
}

// Decoding stops at the first bad record, keeps the entries before it and returns false; nothing
// after the bad record is read.
TEST(DictionaryCodecDecode, StopsAtTheFirstBadRecordAndKeepsWhatCameBefore) {
  const Binary first = record("a", Binary("1"));
  const Binary second = record("b", Binary("2"));
  Binary wrongMarker = second;
  wrongMarker[1] = 0xDB;
  Binary negative = record("n", Binary());
  // Bytes 6 to 9 are the length field, after the 4 marker bytes and the 2 bytes of "n" and its 0;
  // all 0xFF reads as -1.
  for (int i = 6; i < 10; ++i) negative[i] = 0xFF;  // length field -1
  // The length field says 0x7FFFFFFF while only 3 bytes follow, so the record must be rejected and
  // yield no entry.
  Binary hostile = bytes({0xDA, 0xDA, 0x00, 0x00, 'h', 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
  const struct {
    const char* name;
    Binary input;
    int entries;
    bool complete;
  } cases[] = {
      {"two records", first + second, 2, true},
      {"second marker wrong", first + wrongMarker, 1, false},
      {"length 10 with 3 left",
       first + bytes({0xDA, 0xDA, 0x00, 0x00, 'x', 0x00, 10, 0, 0, 0, 1, 2, 3}), 1, false},
      {"no 0 after the key", first + bytes({0xDA, 0xDA, 0x00, 0x00, 'x', 'y'}), 1, false},
      {"length field cut", first + bytes({0xDA, 0xDA, 0x00, 0x00, 'x', 0x00, 1, 0}), 1, false},
      {"negative length", first + negative, 1, false},
      {"hostile length", hostile, 0, false},
      {"fewer than 4 bytes", first + bytes({0xDA, 0xDA}), 1, false},
      {"garbage after a bad record is ignored", wrongMarker + first, 0, false},
      {"empty input", Binary(), 0, true},
  };
  for (const auto& c : cases) {
    Dictionary<Binary> out;
    // decode clears the target first, so "stale" is gone in every case.
    out[u"stale"] = Binary("old");  // decoding clears the target first
    EXPECT_EQ(DictionaryCodec::decode(c.input, out), c.complete) << c.name;
    EXPECT_EQ(out.count(), c.entries) << c.name;
    if (c.entries > 0) {
      EXPECT_EQ(out.get(u"a"), Binary("1")) << c.name;
    }
  }
  // A repeated key keeps the value of its later record.
  Dictionary<Binary> repeated;
  EXPECT_TRUE(DictionaryCodec::decode(first + record("a", Binary("later")), repeated));
  EXPECT_EQ(repeated.count(), 1);
  EXPECT_EQ(repeated.get(u"a"), Binary("later"));
  Dictionary<Binary> nullInput;
  // Null data with a nonzero length decodes as empty and counts as complete.
  EXPECT_TRUE(DictionaryCodec::decode(nullptr, 5, nullInput));
  EXPECT_TRUE(nullInput.isEmpty());
}

}  // namespace
