/*
 * Checks the cookie jar's parsing, host matching and bookkeeping. parseCookie splits one
 * Set-Cookie line, and domainMatches decides whether a host may see a cookie's domain. receive
 * fills a missing domain and path from the request URL, then replaces or appends entries from
 * which Cookie headers and lookups are built. The last step rebuilds a jar from toString and
 * expects identical cookies.
 */
#include <gtest/gtest.h>

#include "util/CookieJar.h"

using gt::core::String;
using gt::core::Strings;
using gt::net::URL;
using gt::util::Cookie;
using gt::util::CookieJar;

TEST(CookieJarTest, ParsesNameValueAndLowerCaseAttributesOnly) {
  struct {
    const char16_t* line;
    const char16_t* name;
    const char16_t* value;
    const char16_t* domain;
    const char16_t* path;
  } cases[] = {
      {u"sid=abc; path=/x; domain=.ex.com", u"sid", u"abc", u".ex.com", u"/x"},
      {u" sid =a b ;Path=/up; Domain=ex.com", u"sid", u"a b ", u"", u""},  // capitals ignored
      {u"k=v=w; expires=Thu, 01 Jan 2099 00:00:00 GMT; HttpOnly", u"k", u"v=w", u"", u""},
      {u"novalue", u"novalue", u"", u"", u""},
      {u"e=; domain= spaced", u"e", u"", u" spaced", u""},  // attribute values are not trimmed
      {u"", u"", u"", u"", u""},
  };
  // Only lowercase path= and domain= are read. The name is trimmed, but a value keeps its trailing
  // space (" sid =a b " gives "a b "), and anything after the first '=' stays in the value.
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.line).toStdString());
    Cookie cookie = CookieJar::parseCookie(c.line);
    EXPECT_EQ(cookie.name, String(c.name));
    EXPECT_EQ(cookie.value, String(c.value));
    EXPECT_EQ(cookie.domain, String(c.domain));
    EXPECT_EQ(cookie.path, String(c.path));
  }
}

TEST(CookieJarTest, DomainMatching) {
  struct {
    const char16_t* host;
    const char16_t* domain;
    bool match;
  } cases[] = {
      {u"ex.com", u".ex.com", true},      {u"a.b.ex.com", u".ex.com", true},
      {u"a.ex.com", u"ex.com", true},     {u"ex.com", u"*.ex.com", true},
      {u"badex.com", u"ex.com", false},   {u"ex.com", u"a.ex.com", false},
      {u"ex.com:8080", u"ex.com", false}, {u"ex.com:8080", u"ex.com:8080", true},
  };
  // A leading '.' or '*.' matches the bare domain and its subdomains, and a match must fall on a
  // dot boundary, so badex.com fails. A port in the host takes part in the comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.host).toStdString() + " / " + String(c.domain).toStdString());
    EXPECT_EQ(CookieJar::domainMatches(c.host, c.domain), c.match);
  }
}

TEST(CookieJarTest, ReceiveFillsDefaultsReplacesAndBuildsHeader) {
  CookieJar jar;
  URL url(u"http://www.ex.com/login?x=1");
  jar.receive(url, Strings(String(u"a=1\r\nb=2; Path=/other; domain=.ex.com"), String(u"\r\n")));
  ASSERT_EQ(jar.cookies().count(), 2);
  // The domain defaults to the request host, and the path to the request path without its query. b
  // gets "/login" too, because its capitalised Path was ignored.
  EXPECT_EQ(jar.cookies()[0].domain, String(u"www.ex.com"));
  EXPECT_EQ(jar.cookies()[0].path, String(u"/login"));  // capital "Path" left it unset
  EXPECT_EQ(jar.cookies()[1].path, String(u"/login"));
  EXPECT_EQ(jar.cookieHeader(url), String(u"a=1; b=2"));

  // Same name and domain: replaced in place; same name, other domain: appended.
  jar.receive(url, Strings(String(u"a=9\r\na=7; domain=other.com"), String(u"\r\n")));
  ASSERT_EQ(jar.cookies().count(), 3);
  EXPECT_EQ(jar.cookieHeader(url), String(u"a=9; b=2"));
  EXPECT_EQ(jar.cookieValue(u"other.com", u"a"), String(u"7"));
  EXPECT_EQ(jar.cookieValue(u"img.ex.com", u"b"), String(u"2"));
  EXPECT_EQ(jar.cookieValue(u"img.ex.com", u"a"), String());
  EXPECT_EQ(jar.cookiesFor(u"ex.com").count(), 1);
  EXPECT_EQ(jar.cookieHeader(URL(u"http://nobody.org/")), String());

  CookieJar copy(jar.toString());
  EXPECT_EQ(copy.cookies(), jar.cookies());
}
