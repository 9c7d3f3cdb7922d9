// Strings split/join, StringScanner, path texts and wildcard matching.
#include <gtest/gtest.h>

#include "core/lang/Path.h"
#include "core/lang/StringScanner.h"
#include "core/lang/Strings.h"
#include "core/util/Wildcard.h"

using gt::core::Path;
using gt::core::Set;
using gt::core::String;
using gt::core::Strings;
using gt::core::StringScanner;
using gt::core::Wildcard;

namespace {

// Splitting keeps empty pieces at the start, at the end and between adjacent separators. Empty
// text gives no pieces, and an empty separator gives the whole text as one piece. Trace of
// "a--b----c" on "--": "a", "b", then "" between the two adjacent separators, then "c".
TEST(StringsSplitJoin, Table) {
  const struct {
    const char16_t* text;
    const char16_t* separator;
    Strings pieces;
  } cases[] = {
      {u"a,b,", u",", {u"a", u"b", u""}},
      {u",a", u",", {u"", u"a"}},
      {u"", u",", {}},
      {u"a,b", u"", {u"a,b"}},
      {u"abc", u",", {u"abc"}},
      {u"a--b----c", u"--", {u"a", u"b", u"", u"c"}},
      {u"aaa", u"aa", {u"", u"a"}},  // non-overlapping, left to right
      {u",", u",", {u"", u""}},
  };
  for (const auto& c : cases) {
    Strings pieces(c.text, c.separator);
    EXPECT_EQ(pieces, c.pieces) << String(c.text) << " / " << String(c.separator);
    // Worked number: "aaa" splits on "aa" into {"", "a"}, and joining with "aa" gives back "aaa".
    if (String(c.separator).length() > 0 && !String(c.text).isEmpty()) {
      EXPECT_EQ(pieces.join(c.separator), c.text);  // split and join are inverses
    }
  }
  Strings list{u"x", u"y", u"z"};
  // toString joins with no separator.
  EXPECT_EQ(list.toString(), u"xyz");
  EXPECT_EQ(list.join(u", "), u"x, y, z");
  String out(u"old");
  // Joining into out replaces its old content, "old", rather than appending to it.
  list.join(u"/", out);
  EXPECT_EQ(out, u"x/y/z");
  EXPECT_EQ(Strings().join(u","), u"");
  EXPECT_EQ(Strings::split(u"1;2", u";").count(), 2);
}

// readUntil returns the text from the position up to the delimiter and moves past the delimiter,
// unless the true flag leaves the position on it. With no delimiter it returns the rest and moves
// to the end. find gives an index into the whole text, and an empty needle gives -1.
TEST(StringScannerRead, DelimitersAndPositions) {
  const String text(u"key: value\r\nnext");
  StringScanner s(text);
  EXPECT_EQ(s.find(String(u"\r\n")), 10);
  EXPECT_EQ(s.find(String()), -1);
  EXPECT_EQ(s.readUntil(String(u": ")), u"key");
  // "key" plus ": " is 5 units.
  EXPECT_EQ(s.getPosition(), 5);
  EXPECT_EQ(s.readUntil(String(u"\r\n"), true), u"value");
  EXPECT_EQ(s.getPosition(), 10);  // kept at the delimiter
  EXPECT_EQ(s.rest(), u"\r\nnext");
  EXPECT_EQ(s.getPosition(), 10);
  // Skips the two units of "\r\n".
  s.skip(2);
  EXPECT_EQ(s.readUntil(String(u";")), u"next");  // none: the rest
  EXPECT_TRUE(s.isEnd());
  // At the end every read returns empty text and the position stays at the length.
  EXPECT_EQ(s.readUntil(u';'), u"");
  EXPECT_EQ(s.getPosition(), text.length());
  EXPECT_EQ(s.find(String(u"k")), -1);  // only at or after the position
}

// Through found, a set read reports the unit that stopped it, or 0 when the text ran out; nullptr
// is accepted there.
TEST(StringScannerRead, UnitAndSetDelimiters) {
  const String text(u"a=1&b;c");
  StringScanner s(text.data(), text.data() + text.length());
  EXPECT_EQ(s.readUntil(u'='), u"a");
  const Set<char16_t> stops{u'&', u';'};
  char16_t found = u'?';
  EXPECT_EQ(s.readUntil(stops, &found), u"1");
  EXPECT_EQ(found, u'&');
  EXPECT_EQ(s.readUntil(stops, &found, true), u"b");
  EXPECT_EQ(found, u';');
  // "a=1&b" is 5 units, and the true flag left the position on the ';'.
  EXPECT_EQ(s.getPosition(), 5);
  s.skip(1);
  EXPECT_EQ(s.readUntil(stops, &found), u"c");
  EXPECT_EQ(found, 0);
  EXPECT_EQ(s.readUntil(stops, nullptr), u"");
  // setPosition clamps into 0..length.
  s.setPosition(-3);
  EXPECT_EQ(s.getPosition(), 0);
  s.setPosition(99);
  EXPECT_EQ(s.getPosition(), text.length());
}

// A null pointer, a zero length and a negative length each give a scanner that reads nothing and
// stays at position 0.
TEST(StringScannerRead, EmptyScannersReadNothing) {
  StringScanner scanners[] = {StringScanner(), StringScanner(nullptr, 5), StringScanner(u"abc", 0),
                              StringScanner(u"abc", -1)};
  for (StringScanner& s : scanners) {
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.rest(), u"");
    EXPECT_EQ(s.readUntil(u'a'), u"");
    EXPECT_EQ(s.readUntil(String(u"a")), u"");
    char16_t found = u'x';
    EXPECT_EQ(s.readUntil(Set<char16_t>{u'a'}, &found), u"");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(s.find(String(u"a")), -1);
    EXPECT_EQ(s.getPosition(), 0);
  }
}

// Both slash kinds are accepted, and results use '/'. The directory never keeps a trailing
// separator, so "/top" has an empty directory and "dir/" an empty file name.
TEST(PathText, Parts) {
  const struct {
    const char16_t* path;
    const char16_t* directory;
    const char16_t* fileName;
  } cases[] = {
      {u"C:\\games\\saves\\world.zip", u"C:/games/saves", u"world.zip"},
      {u"/usr/lib/jvm/java", u"/usr/lib/jvm", u"java"},
      {u"file.txt", u"", u"file.txt"},
      {u"dir/", u"dir", u""},
      {u"/top", u"", u"top"},
      {u"a\\b/c", u"a/b", u"c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Path::getDirectory(c.path), c.directory) << String(c.path);
    EXPECT_EQ(Path::getFileName(c.path), c.fileName) << String(c.path);
  }
  EXPECT_EQ(Path::normalize(u"a\\b\\c"), u"a/b/c");
  EXPECT_EQ(Path::getExtension(u"archive.tar.gz"), u"gz");
  EXPECT_EQ(Path::getExtension(u"README"), u"README");  // no "." gives the whole text
  EXPECT_EQ(Path::removeExtension(u"archive.tar.gz"), u"archive.tar");
  // What precedes the last '.' is kept, and with no '.' nothing is.
  EXPECT_EQ(Path::removeExtension(u"README"), u"");
  // Exactly one '/' joins the parts, with separators at the seam merged. An empty part yields the
  // other part unchanged.
  EXPECT_EQ(Path::join(u"a", u"b"), u"a/b");
  EXPECT_EQ(Path::join(u"a/", u"/b"), u"a/b");
  EXPECT_EQ(Path::join(u"a\\", u"b"), u"a/b");
  EXPECT_EQ(Path::join(u"", u"b"), u"b");
  EXPECT_EQ(Path::join(u"a", u""), u"a");
}

// '*' matches any run, including an empty one, and '?' matches exactly one unit. The whole text
// must match, case counts, and a backslash is an ordinary character, so "a\\*c" cannot match
// "a*c".
TEST(WildcardMatch, Table) {
  const struct {
    const char16_t* text;
    const char16_t* pattern;
    bool matches;
  } cases[] = {
      {u"1.7.0_80", u"1.7.*", true},
      {u"1.8.0", u"1.7.*", false},
      {u"", u"*", true},
      {u"a", u"", false},
      {u"", u"", true},
      {u"", u"?", false},
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"abc", u"*c", true},
      {u"abc", u"*b", false},
      {u"abc", u"a**c", true},
      {u"abcbc", u"*bc", true},
      {u"abc", u"???", true},
      {u"ab", u"???", false},
      {u"a*c", u"a\\*c", false},
      {u"xyz", u"*?*?*?*", true},
      {u"xy", u"*?*?*?*", false},
      {u"ABC", u"abc", false},
      {u"mississippi", u"m*iss*p?i", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Wildcard::match(c.text, c.pattern), c.matches)
        << String(c.text) << " ~ " << String(c.pattern);
  // A pattern much longer than the text, and a long text.
  EXPECT_FALSE(Wildcard::match(u"a", String(300, u'?')));
  // The stars must absorb 5000 units before the final 'b' matches.
  EXPECT_TRUE(Wildcard::match(String(5000, u'a') + u"b", u"*a*b"));
  // matchAny is true when any pattern matches, and an empty list matches nothing.
  EXPECT_TRUE(Wildcard::matchAny(u"1.7.0", Strings{u"1.6.*", u"1.7.*"}));
  EXPECT_FALSE(Wildcard::matchAny(u"1.8.0", Strings{u"1.6.*", u"1.7.*"}));
  EXPECT_FALSE(Wildcard::matchAny(u"1.8.0", Strings()));
}

}  // namespace
