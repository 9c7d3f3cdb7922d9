// "Set-Cookie" parsing and the jar's matching on arbitrary header text.
#include <cstdint>
#include <cstdlib>

#include "core/lang/String.h"
#include "util/CookieJar.h"

using gt::core::Binary;
using gt::core::String;
using gt::core::Strings;
using gt::util::Cookie;
using gt::util::CookieJar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  String text = String::fromUtf8(Binary(data, static_cast<int>(size)));
  CookieJar jar;
  // Fixed http URL from which every line is received.
  gt::net::URL url(u"http://www.example.com/a");
  // Split on CRLF, so each line is one Set-Cookie value.
  Strings lines(text, String(u"\r\n"));
  jar.receive(url, lines);
  // Asserts that the jar never holds more cookies than it received lines.
  if (jar.cookies().count() > lines.count()) std::abort();
  for (const Cookie& cookie : jar.cookies()) {
    jar.cookieValue(cookie.domain, cookie.name);
    // Every cookie matches its own domain.
    if (!CookieJar::domainMatches(cookie.domain, cookie.domain)) std::abort();
  }
  jar.cookieHeader(url);
  // Serialises the jar and parses it again only to exercise that path; the result is not checked.
  CookieJar copy(jar.toString());
  Strings pieces(text, String(u";"));
  // The first two ';' pieces serve as arbitrary domains for the matcher.
  if (pieces.count() >= 2) CookieJar::domainMatches(pieces[0], pieces[1]);
  return 0;
}
