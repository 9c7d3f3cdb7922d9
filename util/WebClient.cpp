/*
 * Sends one HTTP request through an IHttpAccess with browser-like headers, hands the answer's
 * cookies to the current jar, and follows a 3xx answer by calling itself with the Location target.
 * m_redirectDepth counts the nested calls: it keeps one overall timer running across a redirect
 * chain and caps the chain at MAX_REDIRECTS. m_failure and m_lastResponse describe only the latest
 * request in the chain.
 */
#include "util/WebClient.h"

#include "core/lang/Strings.h"

namespace gt {
namespace util {

using core::Dictionary;
using core::String;
using net::HttpRequest;
using net::URL;

// m_jar starts at the client's own jar, so a jar is always present even before setCookieJar is
// called.
WebClient::WebClient(IHttpAccess* access) : m_access(access), m_jar(&m_ownJar) {}

WebContent WebClient::formContent(const Dictionary<String>& form) {
  return WebContent(String(u"application/x-www-form-urlencoded; charset=UTF-8"),
                    URL::buildQuery(form).toUtf8());
}

bool WebClient::request(const String& method, const URL& url,
                        const Dictionary<String>& extraHeaders, const WebContent& content,
                        bool followRedirects) {
  // Unsupported remains the result only when there is no access object; every later exit sets its
  // own failure.
  m_failure = HttpFailure::Unsupported;
  if (!m_access) return false;
  m_lastResponse.reset();
  // Redirects share the timer started by the first request of the chain.
  if (m_redirectDepth == 0) m_totalTimer.restart(m_totalTimeoutMs);
  if (m_totalTimer.isExpired()) {
    m_failure = HttpFailure::Timeout;
    return false;
  }
  m_failure = HttpFailure::None;

  HttpRequest request;
  request.method = method;
  request.uri = url.toString(false, false, true, true, true);
  if (request.uri.isEmpty()) request.uri = String(u"/");
  request.version = String(u"HTTP/1.1");
  auto& headers = request.headers;
  headers.set(String(u"Host"), url.host);
  headers.set(String(u"Accept"), String(u"*/*"));
  headers.set(String(u"Accept-Language"), String(u"zh-cn"));
  headers.set(String(u"Cache-Control"), String(u"no-cache"));
  headers.set(String(u"Cookie"), m_jar->cookieHeader(url));
  headers.set(String(u"Connection"), String(u"Keep-Alive"));
  // Caller headers are set after the defaults, so they replace any default of the same name.
  for (const auto& item : extraHeaders) headers.set(item.first, item.second);
  if (!m_userAgent.isEmpty()) headers.set(String(u"User-Agent"), m_userAgent);
  const bool isPost = method == u"POST";
  if (m_referrer != URL::empty()) {
    headers.set(String(u"Referer"), m_referrer.toString());
    if (isPost) {
      headers.set(String(u"Origin"), m_referrer.protocol + u"://" + m_referrer.host);
    }
  }
  if (isPost || method == u"PUT") {
    headers.set(String(u"Content-Type"), content.type);
    headers.set(String(u"Content-Length"), String::valueOf(content.data.length()));
    request.content = content.data;
  }

  // The wait is the smaller of the time left in the overall budget and the per-request limit. With
  // the defaults 45000 and 20000, after 40000 ms of redirects only 5000 ms remain.
  int limit = m_totalTimer.remaining();
  if (m_requestTimeoutMs < limit) limit = m_requestTimeoutMs;
  const bool secure = url.protocol == u"https";
  if (!m_access->request(request, &m_lastResponse, secure, limit)) {
    m_failure = m_access->lastFailure();
    // An access that fails without giving a reason is reported as Closed, so a false result always
    // carries a failure.
    if (m_failure == HttpFailure::None) m_failure = HttpFailure::Closed;
    return false;
  }

  const String cookies = m_lastResponse.headers.get(String(u"Set-Cookie"));
  // The Set-Cookie value is split at CRLF, which gives the jar one entry per line.
  m_jar->receive(url, core::Strings(cookies, String(u"\r\n")));

  const int code = m_lastResponse.statusCode;
  if (code >= 300 && code <= 399) {
    // An unfollowed redirect, or a chain that has reached MAX_REDIRECTS, ends here with the 3xx
    // response kept and true returned.
    if (!followRedirects || m_redirectDepth >= MAX_REDIRECTS) return true;
    String target = m_lastResponse.headers.get(String(u"Location"));
    if (target.isEmpty()) target = m_lastResponse.headers.get(String(u"location"));
    if (target.startsWith(String(u"/"))) {
      target = url.toString(true, true, false, false, false) + target;
    }
    // Raising the depth makes the nested call keep the running overall timer and count toward the
    // cap. Lowering it afterwards lets the next top-level request restart the timer. The redirect
    // repeats the same method, headers and body.
    ++m_redirectDepth;
    bool ok = this->request(method, URL(target), extraHeaders, content, true);
    --m_redirectDepth;
    return ok;
  }
  const bool success = code >= 200 && code <= 299;
  if (!success) m_failure = HttpFailure::HttpStatus;
  return success;
}

}  // namespace util
}  // namespace gt
