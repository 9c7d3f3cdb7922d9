/*
 * Checks how URL splits text into protocol, host, path, query and fragment without normalising
 * anything, and how toString rebuilds a chosen subset of those parts. It also covers
 * percent-encoding and decoding between bytes and text, and the conversion between query strings
 * and dictionaries, including duplicate and valueless keys.
 */
#include <gtest/gtest.h>

#include "core/lang/Utf8.h"
#include "net/http/URL.h"

using gt::core::Binary;
using gt::core::Dictionary;
using gt::core::String;
using gt::net::URL;

namespace {

// Expected parts of one URL text; an empty string stands for a part that is absent.
struct UrlCase {
  const char* text;
  const char* protocol;
  const char* host;
  const char* path;
  const char* query;
  const char* fragment;
};

// Lets the case table use narrow UTF-8 literals.
String u8(const char* text) {
  return String::fromUtf8(text);
}

}  // namespace

TEST(UrlTest, SplitsAndRebuildsEveryShape) {
  // A "#" before "?" puts the rest in the fragment ("f?notquery"). "://" after a "/" or "?" is not
  // a scheme separator. A leading "://" leaves the protocol empty.
  const UrlCase cases[] = {
      {"www.example.com/a/b", "", "www.example.com", "/a/b", "", ""},
      {"http://h.example:8080/p?x=1#frag", "http", "h.example:8080", "/p", "x=1", "frag"},
      {"https://h?q=1&r=2#f", "https", "h", "", "q=1&r=2", "f"},
      {"http://h#only", "http", "h", "", "", "only"},
      {"http://h/p#f?notquery", "http", "h", "/p", "", "f?notquery"},
      {"/path://x", "", "", "/path://x", "", ""},
      {"a?b://c", "", "a", "", "b://c", ""},
      {"ftp://", "ftp", "", "", "", ""},
      {"", "", "", "", "", ""},
      {"h/", "", "h", "/", "", ""},
      {"://h/x", "", "h", "/x", "", ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    URL url(u8(c.text));
    EXPECT_EQ(url.protocol, u8(c.protocol));
    EXPECT_EQ(url.host, u8(c.host));
    EXPECT_EQ(url.path, u8(c.path));
    EXPECT_EQ(url.query, u8(c.query));
    EXPECT_EQ(url.fragment, u8(c.fragment));
    // Nothing is normalised, so a rebuild of all parts gives the text back (an empty scheme
    // before "://" is the one shape that cannot survive).
    if (std::string(c.text).rfind("://", 0) != 0) {
      EXPECT_EQ(url.toString(), u8(c.text));
    }
  }
}

TEST(UrlTest, SelectedPartsFormTargetAndOrigin) {
  URL url(u"http://h:81/a/b?q=1#f");
  // The five flags choose, in order, protocol, host, path, query and fragment, as the two outputs
  // show.
  EXPECT_EQ(url.toString(false, false, true, true, true), String(u"/a/b?q=1#f"));
  EXPECT_EQ(url.toString(true, true, false, false, false), String(u"http://h:81"));
  // With no path, query or fragment, the selection is empty.
  EXPECT_EQ(URL(u"http://h").toString(false, false, true, true, true), String());
  EXPECT_TRUE(URL() == URL::empty());
  EXPECT_FALSE(URL(u"h") == URL::empty());
}

TEST(UrlTest, EncodeKeepsOnlyLettersDigitsAndDot) {
  // Only letters, digits and "." pass unchanged; "-", "_", "~", space and "/" become uppercase
  // %XX.
  EXPECT_EQ(URL::urlEncode(Binary("aZ09.-_~ /")), String(u"aZ09.%2D%5F%7E%20%2F"));
  // One Chinese character is three UTF-8 bytes.
  EXPECT_EQ(URL::urlEncode(String(u"中").toUtf8()), String(u"%E4%B8%AD"));
  EXPECT_EQ(URL::urlEncode(Binary(1, 0)), String(u"%00"));
}

TEST(UrlTest, DecodeRules) {
  struct {
    const char16_t* text;
    Binary bytes;
  } cases[] = {
      {u"a+b", Binary("a b")},
      {u"%41%4a%4A", Binary("AJJ")},
      {u"x%4", Binary("x")},  // fewer than two characters after "%" ends the decoding
      {u"x%", Binary("x")},
      {u"%e4%b8%ad", String(u"中").toUtf8()},
      {u"%zz!", Binary(1, 0).append("!")},  // non-hex digits count as 0
      {u"中", Binary(1, 0x2D)},             // low 8 bits of U+4E2D
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.text).toStdString());
    EXPECT_EQ(URL::urlDecode(c.text), c.bytes);
  }
}

TEST(UrlTest, QueryRoundTripAndDuplicates) {
  // An empty dictionary gives an empty query.
  EXPECT_EQ(URL::buildQuery(Dictionary<String>()), String());
  Dictionary<String> one;
  one.set(u"名 字", u"a&b=c");
  // Keys and values are UTF-8 bytes, percent-encoded, so "&" and "=" inside them cannot split
  // pairs and the round trip holds.
  EXPECT_EQ(URL::buildQuery(one), String(u"%E5%90%8D%20%E5%AD%97=a%26b%3Dc"));
  EXPECT_EQ(URL::parseQuery(URL::buildQuery(one)), one);

  Dictionary<String> two;
  two.set(u"x", u"1");
  two.set(u"y", u"");
  EXPECT_EQ(URL::parseQuery(URL::buildQuery(two)), two);

  // For a repeated key the last value wins. A key without "=" maps to an empty value, so three
  // keys remain.
  Dictionary<String> parsed = URL::parseQuery(u"k=1&k=2&flag&e=");
  EXPECT_EQ(parsed.get(u"k"), String(u"2"));
  EXPECT_TRUE(parsed.contains(u"flag"));
  EXPECT_EQ(parsed.get(u"flag"), String());
  EXPECT_EQ(parsed.get(u"e"), String());
  EXPECT_EQ(parsed.count(), 3);
  EXPECT_TRUE(URL::parseQuery(String()).isEmpty());
}
