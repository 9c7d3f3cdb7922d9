#pragma once
// The cookies a WebClient has received, in insertion order; owned by the WebClient (or by
// whoever hands one to it). Memory only: nothing saves the jar.

#include "core/lang/Array.h"
#include "core/lang/Strings.h"
#include "net/http/URL.h"
#include "util/Cookie.h"

namespace gt {
namespace util {

class CookieJar {
 public:
  CookieJar() = default;
  // Reads the form written by toString(): one cookie per "\r\n"-separated line.
  explicit CookieJar(const core::String& text);
  virtual ~CookieJar() = default;

  // The text of one "Set-Cookie" header; only "domain" and "path" (lower case) are read.
  static Cookie parseCookie(const core::String& line);
  // Whether a cookie stored for domain is sent to host (leading "." and "*." are ignored).
  static bool domainMatches(const core::String& host, const core::String& domain);

  // Replaces the cookie with the same name and domain, else appends.
  void setCookie(const Cookie& cookie);
  // Stores the "Set-Cookie" lines of a response from url; a missing domain or path is taken
  // from the address.
  void receive(const net::URL& url, const core::Strings& lines);
  core::Array<Cookie> cookiesFor(const core::String& host) const;
  // Value of the first cookie for host with that name; empty when there is none.
  core::String cookieValue(const core::String& host, const core::String& name) const;
  // "name=value; name2=value2" for the cookies of the address's host.
  core::String cookieHeader(const net::URL& url) const;
  core::String toString() const;

  const core::Array<Cookie>& cookies() const { return m_cookies; }
  void clear() { m_cookies.clear(); }

 private:
  core::Array<Cookie> m_cookies;
};

}  // namespace util
}  // namespace gt
