#pragma once
// A small browser over an IHttpAccess: browser headers, cookies, redirects, a per-request and an
// overall time limit, and the last response for the caller to read. Owned by its user; one
// thread (the one that calls request).

#include "core/lang/Dictionary.h"
#include "core/util/Timer.h"
#include "net/http/HttpResponse.h"
#include "net/http/URL.h"
#include "util/CookieJar.h"
#include "util/HttpFailure.h"
#include "util/IHttpAccess.h"
#include "util/WebContent.h"

namespace gt {
namespace util {

class WebClient {
 public:
  // A redirect chain ends (with the 3xx response as result) after this many redirects.
  static constexpr int MAX_REDIRECTS = 20;

  // access is not owned and must outlive the client.
  explicit WebClient(IHttpAccess* access);
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;
  virtual ~WebClient() = default;

  // A form body: "application/x-www-form-urlencoded; charset=UTF-8" and the UTF-8 query text.
  static WebContent formContent(const core::Dictionary<core::String>& form);

  // One request, following redirects when asked. True for a 2xx answer (or a 3xx one that is
  // not followed); false for any other status or when no response arrived, in which case the
  // last response's status code is -1.
  bool request(const core::String& method, const net::URL& url,
               const core::Dictionary<core::String>& extraHeaders, const WebContent& content,
               bool followRedirects);
  bool get(const net::URL& url) {
    return request(core::String(u"GET"), url, core::Dictionary<core::String>(), WebContent(), true);
  }

  const net::HttpResponse& lastResponse() const { return m_lastResponse; }
  // Why the last request returned false (HttpStatus for an answer that is not success); None
  // after success.
  HttpFailure lastFailure() const { return m_failure; }

  // The jar in use: the client's own unless another one was set (null restores the own one).
  CookieJar* cookieJar() const { return m_jar; }
  void setCookieJar(CookieJar* jar) { m_jar = jar ? jar : &m_ownJar; }

  const core::String& userAgent() const { return m_userAgent; }
  void setUserAgent(const core::String& agent) { m_userAgent = agent; }
  const net::URL& referrer() const { return m_referrer; }
  void setReferrer(const net::URL& referrer) { m_referrer = referrer; }
  int requestTimeout() const { return m_requestTimeoutMs; }
  void setRequestTimeout(int ms) { m_requestTimeoutMs = ms; }
  int totalTimeout() const { return m_totalTimeoutMs; }
  void setTotalTimeout(int ms) { m_totalTimeoutMs = ms; }

 private:
  IHttpAccess* m_access;
  CookieJar m_ownJar;
  CookieJar* m_jar;
  core::String m_userAgent;
  net::URL m_referrer;
  net::HttpResponse m_lastResponse;
  HttpFailure m_failure = HttpFailure::None;
  int m_requestTimeoutMs = 20000;
  int m_totalTimeoutMs = 45000;
  int m_redirectDepth = 0;
  core::Timer m_totalTimer;
};

}  // namespace util
}  // namespace gt
