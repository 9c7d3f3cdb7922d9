/*
 * Keeps cookies in one flat list in arrival order and answers which of them belong to a host.
 * receive parses each Set-Cookie line with parseCookie, fills a missing domain or path from the
 * response address, and merges the result through setCookie, which replaces an entry with an equal
 * name and domain. cookiesFor, cookieValue and cookieHeader all select by domainMatches alone.
 * toString writes the same one-line-per-cookie form that the text constructor reads back.
 */
#include "util/CookieJar.h"

namespace gt {
namespace util {

using core::Array;
using core::String;
using core::Strings;

namespace {

// Drops one leading "." and then one leading "*.", so ".example.com" and "*.example.com" both
// compare as "example.com".
String stripDomainPrefix(const String& text) {
  String out = text;
  if (out.startsWith(String(u"."))) out.erase(0, 1);
  if (out.startsWith(String(u"*."))) out.erase(0, 2);
  return out;
}

}  // namespace

CookieJar::CookieJar(const String& text) {
  Strings lines(text, String(u"\r\n"));
  for (const String& line : lines) {
    if (line.isEmpty()) continue;
    m_cookies.append(parseCookie(line));
  }
}

Cookie CookieJar::parseCookie(const String& line) {
  Cookie cookie;
  // The name is everything before the first "=", and the value runs from there to the first ";":
  // "sid=ab; path=/" gives name "sid" and value "ab".
  cookie.name = line.beforeFirst(u'=');
  cookie.value = line.afterFirst(u'=').beforeFirst(u';');
  // Every ";" piece is scanned, including the leading name=value piece. Only the trimmed keys
  // "domain" and "path" set fields.
  Strings pieces(line, String(u";"));
  for (const String& piece : pieces) {
    String key = piece.beforeFirst(u'=');
    key.trim();
    String val = piece.afterFirst(u'=');
    if (key == u"domain") {
      cookie.domain = val;
    } else if (key == u"path") {
      cookie.path = val;
    }
  }
  cookie.name.trim();
  return cookie;
}

bool CookieJar::domainMatches(const String& host, const String& domain) {
  String h = stripDomainPrefix(host);
  String d = stripDomainPrefix(domain);
  if (h == d) return true;
  // A subdomain matches only on a dot boundary: host "a.example.com" matches domain "example.com",
  // but "badexample.com" does not.
  return h.endsWith(u'.' + d);
}

void CookieJar::setCookie(const Cookie& cookie) {
  for (Cookie& existing : m_cookies) {
    if (existing.name == cookie.name && existing.domain == cookie.domain) {
      existing = cookie;
      return;
    }
  }
  m_cookies.append(cookie);
}

void CookieJar::receive(const net::URL& url, const Strings& lines) {
  for (const String& line : lines) {
    Cookie cookie = parseCookie(line);
    if (cookie.domain.isEmpty()) cookie.domain = url.host;
    if (cookie.path.isEmpty()) cookie.path = url.path;
    setCookie(cookie);
  }
}

Array<Cookie> CookieJar::cookiesFor(const String& host) const {
  Array<Cookie> out;
  for (const Cookie& cookie : m_cookies)
    if (domainMatches(host, cookie.domain)) out.append(cookie);
  return out;
}

String CookieJar::cookieValue(const String& host, const String& name) const {
  for (const Cookie& cookie : m_cookies)
    if (cookie.name == name && domainMatches(host, cookie.domain)) return cookie.value;
  return String();
}

String CookieJar::cookieHeader(const net::URL& url) const {
  String out;
  for (const Cookie& cookie : m_cookies) {
    if (!domainMatches(url.host, cookie.domain)) continue;
    if (!out.isEmpty()) out.append(u"; ");
    out.append(cookie.name).append(u'=').append(cookie.value);
  }
  return out;
}

String CookieJar::toString() const {
  String out;
  for (const Cookie& cookie : m_cookies) {
    out.append(cookie.name).append(u'=').append(cookie.value).append(u"; domain=");
    out.append(cookie.domain).append(u"; path=").append(cookie.path).append(u"\r\n");
  }
  return out;
}

}  // namespace util
}  // namespace gt
