// Storage, editing, search and comparison rules of String.
#include <gtest/gtest.h>

#include <set>
#include <unordered_map>

#include "core/lang/OutOfRangeException.h"
#include "core/lang/String.h"

using gt::core::OutOfRangeException;
using gt::core::String;

namespace {

// Two default Strings return the same c_str() pointer with capacity 0, so the empty state holds no
// storage of its own.
TEST(StringStorage, EmptyStringSharesOneReadOnlyBufferAndSurvivesEveryWrite) {
  String a;
  String b;
  EXPECT_EQ(a.c_str(), b.c_str());  // one shared buffer
  EXPECT_EQ(a.capacity(), 0);
  // Each of these would write a terminator; on the shared buffer they must do nothing.
  a.clear();
  a.truncate(0);
  a.trim();
  a.trim(u'x');
  a.trim(String(u"ab"));
  a.keepBeforeLast(u'x');
  a.keepAfterFirst(String(u"x"));
  a.resize(0);
  a.compact();
  a.erase(0, 5);
  EXPECT_EQ(a.length(), 0);
  EXPECT_EQ(a.c_str()[0], 0);
  EXPECT_EQ(a.c_str(), b.c_str());
  // The first append gives a its own buffer; b must still see the shared empty text, so the append
  // may not write into it.
  a.append(u"x");
  EXPECT_NE(a.c_str(), b.c_str());
  EXPECT_EQ(b.c_str()[0], 0);
}

// Capacity grows to the smallest 2^k - 1 that is at least the request, with 31 as the least
// nonzero size: 32 needs 63 and 1000 needs 1023, while a request of 0 leaves capacity 0.
TEST(StringStorage, GrowthRule) {
  const struct {
    int reserve;
    int capacity;
  } cases[] = {{0, 0},    {1, 31},    {31, 31},   {32, 63},    {63, 63},
               {64, 127}, {127, 127}, {128, 255}, {1000, 1023}};
  for (const auto& c : cases) {
    String s;
    s.reserve(c.reserve);
    EXPECT_EQ(s.capacity(), c.capacity) << "reserve " << c.reserve;
  }
  String s;
  s.reserve(10);
  s.reserve(5);  // never shrinks
  EXPECT_EQ(s.capacity(), 31);
}

// compact() sizes the buffer by the same rule as reserve, so length 40 maps to 63, while
// truncate() alone keeps the 255 of a 200-unit string; a second compact() changes nothing.
TEST(StringStorage, CompactShrinksToTheRuleSizeForTheLength) {
  String s(200, u'a');
  EXPECT_EQ(s.capacity(), 255);
  s.truncate(40);
  EXPECT_EQ(s.capacity(), 255);
  s.compact();
  EXPECT_EQ(s.capacity(), 63);
  EXPECT_EQ(s, String(40, u'a'));
  s.compact();
  EXPECT_EQ(s.capacity(), 63);
}

// A copy gets its own buffer, so writing through b leaves a alone; a moved-from String returns to
// the shared empty state and can be used again at once.
TEST(StringStorage, CopyIsDeepMoveLeavesSharedEmpty) {
  String a(u"hello");
  String b(a);
  EXPECT_NE(a.c_str(), b.c_str());
  b[0] = u'j';
  EXPECT_EQ(a, u"hello");
  String c(std::move(a));
  EXPECT_EQ(c, u"hello");
  EXPECT_TRUE(a.isEmpty());  // NOLINT: moved-from state is specified
  EXPECT_EQ(a.capacity(), 0);
  a.append(u"again");
  EXPECT_EQ(a, u"again");
  a.swap(c);
  EXPECT_EQ(a, u"hello");
  EXPECT_EQ(c, u"again");
}

// A negative start clamps to 0 without shortening the count, so (-5, 2) still yields two units,
// "ab"; a start at or past the length, or a negative count, yields empty text, and the
// constructor, mid and append clamp alike.
TEST(StringConstruction, RangesAreClamped) {
  const String base(u"abcdef");
  const struct {
    int start, count;
    const char16_t* expected;
  } cases[] = {{0, 3, u"abc"}, {-5, 2, u"ab"}, {4, 100, u"ef"},  {10, 2, u""},
               {2, -1, u""},   {6, 1, u""},    {0, 6, u"abcdef"}};
  for (const auto& c : cases) {
    EXPECT_EQ(String(base, c.start, c.count), c.expected) << c.start << "," << c.count;
    EXPECT_EQ(base.mid(c.start, c.count), c.expected) << c.start << "," << c.count;
    String appended(u"-");
    appended.append(base, c.start, c.count);
    EXPECT_EQ(appended, u"-" + String(c.expected));
  }
  // The pointer forms take either a unit count or an end pointer; a count of 0 or below, or a null
  // pointer, gives empty text.
  const char16_t raw[] = u"xyz";
  EXPECT_EQ(String(raw, 2), u"xy");
  EXPECT_EQ(String(raw, raw + 3), u"xyz");
  EXPECT_EQ(String(raw, 0), u"");
  EXPECT_EQ(String(raw, -3), u"");
  EXPECT_EQ(String(static_cast<const char16_t*>(nullptr)), u"");
  EXPECT_EQ(String(3, u'z'), u"zzz");
  EXPECT_EQ(String(0, u'z'), u"");
}

// Each source lies inside the string being changed, so it must be read before growth or shifting
// moves it: inserting the 15-unit text into itself at index 1 yields 30 units.
TEST(StringConstruction, SelfOverlappingAssignmentAndAppend) {
  String s(u"abcdefghij");
  s.assign(s.c_str() + 2, 5);
  EXPECT_EQ(s, u"cdefg");
  s.append(s);
  EXPECT_EQ(s, u"cdefgcdefg");
  s.append(s.c_str() + 1, 2);
  EXPECT_EQ(s, u"cdefgcdefgde");
  s.append(s, 0, 3);
  EXPECT_EQ(s, u"cdefgcdefgdecde");
  s.insert(1, s);
  EXPECT_EQ(s, u"ccdefgcdefgdecdedefgcdefgdecde");
  String& alias = s;
  s = alias;  // self-assignment must keep the text
  EXPECT_EQ(s.length(), 30);
}

// at() and operator[] both check the index against [0, length) and throw an OutOfRangeException
// whose message names the index and the length; the empty string rejects index 0.
TEST(StringAccess, OutOfRangeIndexThrowsWithIndexAndLength) {
  String s(u"abc");
  EXPECT_EQ(s.at(2), u'c');
  for (int index : {-1, 3, 100}) {
    try {
      s.at(index);
      FAIL() << index;
    } catch (const OutOfRangeException& e) {
      EXPECT_EQ(e.getMessage(),
                u"OutOfRangeException. Index " + String::valueOf(index) + u" out of range [0, 3)");
    }
    EXPECT_THROW(s[index] = u'x', OutOfRangeException);
  }
  EXPECT_THROW(String().at(0), OutOfRangeException);
}

// Appending 0 or a negative count of units adds nothing, and resizing to a negative length empties
// the string.
TEST(StringEdit, AppendSizeInsertErase) {
  String s(u"ab");
  s.append(u'c')
      .append(String(u"de"))
      .append(u"f")
      .append(2, u'g')
      .append(0, u'x')
      .append(-1, u'x');
  EXPECT_EQ(s, u"abcdefgg");
  s.resize(3);
  EXPECT_EQ(s, u"abc");
  s.resize(5, u'.');
  EXPECT_EQ(s, u"abc..");
  s.resize(-4);
  EXPECT_EQ(s, u"");

  const struct {
    int index;
    const char16_t* expected;
  } inserts[] = {{0, u"XYabc"}, {-3, u"XYabc"}, {1, u"aXYbc"}, {3, u"abcXY"}, {99, u"abcXY"}};
  // insert clamps its index to [0, length], so -3 inserts at the front and 99 at the end.
  for (const auto& c : inserts) {
    String t(u"abc");
    EXPECT_EQ(t.insert(c.index, u"XY"), c.expected) << c.index;
  }
  // erase clamps a negative index to 0 but keeps the count, so (-2, 2) removes "ab"; an index at
  // or past the length, or a count of 0 or below, changes nothing.
  const struct {
    int index, count;
    const char16_t* expected;
  } erases[] = {{0, 1, u"bcde"},  {-2, 2, u"cde"},   {3, 99, u"abc"},  {5, 1, u"abcde"},
                {9, 1, u"abcde"}, {1, -1, u"abcde"}, {1, 0, u"abcde"}, {1, 3, u"ae"}};
  for (const auto& c : erases) {
    String t(u"abcde");
    EXPECT_EQ(t.erase(c.index, c.count), c.expected) << c.index << "," << c.count;
  }
  // replace(index, count, text) clamps the same way: -1 replaces the first unit, and an index past
  // the end appends "!".
  String r(u"abcde");
  EXPECT_EQ(r.replace(1, 3, u"XYZW"), u"aXYZWe");
  EXPECT_EQ(r.replace(-1, 1, u""), u"XYZWe");
  EXPECT_EQ(r.replace(10, 1, u"!"), u"XYZWe!");
}

// Searching does not clamp as editing does: a from-index of -1 or one past the end finds nothing,
// and an empty needle gives -1 from both indexOf and lastIndexOf, though endsWith accepts the
// empty suffix.
TEST(StringSearch, IndexRules) {
  const String s(u"abcabc");
  EXPECT_EQ(s.indexOf(u'b'), 1);
  EXPECT_EQ(s.indexOf(u'b', 2), 4);
  EXPECT_EQ(s.indexOf(u'z'), -1);
  EXPECT_EQ(s.lastIndexOf(u'a'), 3);
  EXPECT_EQ(s.lastIndexOf(u'z'), -1);
  EXPECT_EQ(s.indexOf(String(u"bc")), 1);
  EXPECT_EQ(s.indexOf(String(u"bc"), 2), 4);
  EXPECT_EQ(s.indexOf(String(u"bc"), -1), -1);
  EXPECT_EQ(s.indexOf(String(u"bc"), 99), -1);
  EXPECT_EQ(s.indexOf(String(u"abcabcd")), -1);
  EXPECT_EQ(s.indexOf(String()), -1);
  // lastIndexOf reports where the rightmost match begins, so "cab" is found at 2.
  EXPECT_EQ(s.lastIndexOf(String(u"abc")), 3);
  EXPECT_EQ(s.lastIndexOf(String(u"cab")), 2);
  EXPECT_EQ(s.lastIndexOf(String(u"abcabcabc")), -1);
  EXPECT_EQ(s.lastIndexOf(String()), -1);
  EXPECT_TRUE(s.startsWith(u"abca"));
  EXPECT_FALSE(s.startsWith(u"abcabca"));
  EXPECT_TRUE(s.endsWith(u"cabc"));
  EXPECT_TRUE(s.endsWith(u""));
}

TEST(StringReplace, UnitsAndTexts) {
  const struct {
    const char16_t* text;
    const char16_t* needle;
    const char16_t* with;
    const char16_t* expected;
  } cases[] = {
      {u"aaaa", u"aa", u"b", u"bb"},           // non-overlapping, left to right
      {u"aaa", u"aa", u"b", u"ba"},            //
      {u"a.b.c", u".", u"::", u"a::b::c"},     // replacement longer than needle
      {u"abab", u"ab", u"abab", u"abababab"},  // replacement contains needle: no rescan
      {u"abc", u"", u"x", u"abc"},             // empty needle: unchanged
      {u"abc", u"z", u"x", u"abc"},            //
      {u"xax", u"x", u"", u"a"},               // removal
  };
  for (const auto& c : cases) {
    String s(c.text);
    EXPECT_EQ(s.replace(String(c.needle), String(c.with)), c.expected) << String(c.text);
  }
  // The unit form swaps every '/', and remove() deletes every occurrence, so "--a--b--" loses all
  // three "--".
  String s(u"a/b/c");
  EXPECT_EQ(s.replace(u'/', u'\\'), u"a\\b\\c");
  String r(u"--a--b--");
  EXPECT_EQ(r.remove(u"--"), u"ab");
}

// The keep forms edit in place and the before/after forms return new text; they agree where the
// needle occurs but can differ when it is absent: for "abc", keepBeforeLast gives empty text while
// beforeLast returns the whole text.
TEST(StringTruncate, InPlaceAndSubTextsDifferWhenNotFound) {
  struct Case {
    const char16_t* text;
    const char16_t* keepBeforeFirst;
    const char16_t* keepBeforeLast;
    const char16_t* keepAfterFirst;
    const char16_t* keepAfterLast;
    const char16_t* beforeFirst;
    const char16_t* beforeLast;
    const char16_t* afterFirst;
    const char16_t* afterLast;
  };
  // Delimiter "::" (as a String) and ':' (as a unit) on texts where both give the same split.
  const Case cases[] = {
      {u"a::b::c", u"a", u"a::b", u"b::c", u"c", u"a", u"a::b", u"b::c", u"c"},
      {u"abc", u"abc", u"", u"", u"abc", u"abc", u"abc", u"", u"abc"},
      {u"::x", u"", u"", u"x", u"x", u"", u"", u"x", u"x"},
      {u"", u"", u"", u"", u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    const String text(c.text);
    const String needle(u"::");
    // This calls one in-place member through a member pointer on a fresh copy, so each keep form
    // starts from the same text.
    auto inPlace = [&](String& (String::*op)(const String&)) {
      String s(text);
      return (s.*op)(needle);
    };
    EXPECT_EQ(inPlace(&String::keepBeforeFirst), c.keepBeforeFirst) << text;
    EXPECT_EQ(inPlace(&String::keepBeforeLast), c.keepBeforeLast) << text;
    EXPECT_EQ(inPlace(&String::keepAfterFirst), c.keepAfterFirst) << text;
    EXPECT_EQ(inPlace(&String::keepAfterLast), c.keepAfterLast) << text;
    EXPECT_EQ(text.beforeFirst(needle), c.beforeFirst) << text;
    EXPECT_EQ(text.beforeLast(needle), c.beforeLast) << text;
    EXPECT_EQ(text.afterFirst(needle), c.afterFirst) << text;
    EXPECT_EQ(text.afterLast(needle), c.afterLast) << text;
  }
  // The unit forms with a text where ':' marks the same places.
  const String t(u"a:b:c");
  String s = t;
  EXPECT_EQ(s.keepBeforeFirst(u':'), u"a");
  s = t;
  EXPECT_EQ(s.keepBeforeLast(u':'), u"a:b");
  s = t;
  EXPECT_EQ(s.keepAfterFirst(u':'), u"b:c");
  s = t;
  EXPECT_EQ(s.keepAfterLast(u':'), u"c");
  // Without ':' the unit forms follow the same not-found rules as the String forms: keepBeforeLast
  // and keepAfterFirst empty the text, and keepBeforeFirst keeps it.
  s = u"abc";
  EXPECT_EQ(s.keepBeforeLast(u':'), u"");
  s = u"abc";
  EXPECT_EQ(s.keepAfterFirst(u':'), u"");
  s = u"abc";
  EXPECT_EQ(s.keepBeforeFirst(u':'), u"abc");
  EXPECT_EQ(t.beforeFirst(u':'), u"a");
  EXPECT_EQ(t.beforeLast(u':'), u"a:b");
  EXPECT_EQ(t.afterFirst(u':'), u"b:c");
  EXPECT_EQ(t.afterLast(u':'), u"c");
  // The copying forms return the whole text from beforeLast and afterLast when ':' is absent, but
  // empty text from afterFirst.
  EXPECT_EQ(String(u"abc").beforeLast(u':'), u"abc");
  EXPECT_EQ(String(u"abc").afterFirst(u':'), u"");
  EXPECT_EQ(String(u"abc").afterLast(u':'), u"abc");
  // left and right clamp their count to [0, length].
  EXPECT_EQ(t.left(2), u"a:");
  EXPECT_EQ(t.left(99), t);
  EXPECT_EQ(t.left(-1), u"");
  EXPECT_EQ(t.right(2), u":c");
  EXPECT_EQ(t.right(99), t);
  EXPECT_EQ(t.right(-1), u"");
}

TEST(StringTrim, WhiteSpaceUnitsAndTexts) {
  const String ws(u"\t\n\v\f\r x y \r\n");
  EXPECT_EQ(String(ws).trim(), u"x y");
  EXPECT_EQ(String(ws).trimStart(), u"x y \r\n");
  EXPECT_EQ(String(ws).trimEnd(), u"\t\n\v\f\r x y");
  // trim, trimStart and trimEnd change the string and return it, while trimmed() works on a const
  // String and so returns a new one.
  EXPECT_EQ(ws.trimmed(), u"x y");
  // Only units 9..13 and 32 are white space: no-break space and U+3000 stay.
  EXPECT_EQ(String(u"\u00A0x\u3000").trim(), u"\u00A0x\u3000");
  EXPECT_EQ(String(u"   ").trim(), u"");

  // The unit forms strip every repeat of that unit from the chosen side and may leave empty text.
  EXPECT_EQ(String(u"xxaxx").trim(u'x'), u"a");
  EXPECT_EQ(String(u"xxaxx").trimStart(u'x'), u"axx");
  EXPECT_EQ(String(u"xxaxx").trimEnd(u'x'), u"xxa");
  EXPECT_EQ(String(u"xxxx").trimStart(u'x'), u"");

  // With a String needle, whole repeats of "ab" are removed; a side that does not begin or end
  // with it stays, as with "abaXaba", which ends in "ba".
  const struct {
    const char16_t* text;
    const char16_t* start;
    const char16_t* end;
    const char16_t* both;
  } cases[] = {
      {u"ababXab", u"Xab", u"ababX", u"X"},
      {u"ababab", u"ab", u"", u""},  // only repetitions: start keeps the last one
      {u"abaXaba", u"aXaba", u"abaXaba", u"aXaba"},
      {u"Xab", u"Xab", u"X", u"X"},
      {u"aba", u"a", u"aba", u"a"},  // "ab" then one more unit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(String(c.text).trimStart(String(u"ab")), c.start) << String(c.text);
    EXPECT_EQ(String(c.text).trimEnd(String(u"ab")), c.end) << String(c.text);
    EXPECT_EQ(String(c.text).trim(String(u"ab")), c.both) << String(c.text);
  }
  // An empty needle trims nothing.
  EXPECT_EQ(String(u"abc").trim(String()), u"abc");
}

TEST(StringCompare, CaseBooleanOrderingHash) {
  // Case mapping changes only ASCII letters, so U+00C4 and U+00E4 pass through unchanged.
  EXPECT_EQ(String(u"\u00C4B-xY").toLower(), u"\u00C4b-xy");
  EXPECT_EQ(String(u"\u00E4b-xY").toUpper(), u"\u00E4B-XY");

  // toBool is true only for the exact word "true" in any letter case; surrounding spaces, digits
  // and other words all give false.
  for (const char16_t* t : {u"true", u"TRUE", u"True", u"tRuE"}) EXPECT_TRUE(String(t).toBool());
  for (const char16_t* t : {u" true", u"true ", u"1", u"yes", u"", u"tru"})
    EXPECT_FALSE(String(t).toBool()) << String(t);

  // A proper prefix sorts first, and the first differing unit decides before length does, so "b" >
  // "abc".
  EXPECT_LT(String(u"ab"), String(u"abc"));
  EXPECT_LT(String(), String(u"a"));
  EXPECT_GT(String(u"b"), String(u"abc"));
  EXPECT_EQ(String(u"abc").compare(u"abc"), 0);
  // Little-endian bytes: U+0102 is 02 01 and U+0201 is 01 02, so the low byte 02 > 01 wins.
  EXPECT_GT(String(u"\u0102"), String(u"\u0201"));
  // Same low byte: the high byte decides.
  EXPECT_LT(String(u"\u0101"), String(u"\u0201"));
  // Low byte first even though the units' values order the other way round.
  EXPECT_LT(String(u"\u0300"), String(u"\u0001"));
  // std::set orders by operator<, so the byte-wise rule puts U+0300 ahead of U+0001 and "a".
  std::set<String> sorted{u"\u0001", u"\u0300", u"a"};
  EXPECT_EQ(*sorted.begin(), u"\u0300");

  EXPECT_NE(String(u"ab"), String(u"abc"));
  EXPECT_TRUE(u"ab" == String(u"ab"));
  // Comparing with a 0-terminated literal: the lengths must agree as well.
  EXPECT_FALSE(String(u"a\0b", 3) == u"a");
  EXPECT_FALSE(String(u"ab") == u"abc");
  EXPECT_FALSE(String(u"abc") == u"ab");
  EXPECT_TRUE(String() == u"");
  // A null pointer compares equal to the empty String.
  EXPECT_TRUE(String() == static_cast<const char16_t*>(nullptr));
  // The hash starts at 0 and for each unit computes h * 5 + unit, so "ab" gives 97 * 5 + 98 = 583.
  EXPECT_EQ(String().hashCode(), 0u);
  EXPECT_EQ(String(u"a").hashCode(), 97u);
  EXPECT_EQ(String(u"ab").hashCode(), 97u * 5 + 98);
  // Wraps in 32 bits and stops at the first 0 unit.
  String longText(40, u'\uFFFF');
  uint32_t h = 0;
  for (int i = 0; i < 40; ++i) h = h * 5 + 0xFFFF;
  EXPECT_EQ(longText.hashCode(), h);
  const char16_t withZero[] = {u'a', 0, u'b'};
  EXPECT_EQ(String(withZero, 3).hashCode(), 97u);
  // String works as an unordered_map key, and the char16_t literal converts to String for the
  // lookup.
  std::unordered_map<String, int> map{{u"k", 1}};
  EXPECT_EQ(map[u"k"], 1);
}

}  // namespace
