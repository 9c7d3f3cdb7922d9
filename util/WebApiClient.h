#pragma once
// The envelope of the web user API: every call POSTs a form to one endpoint and reads a JSON
// object whose "code" says success and whose "msg" is the text for the user. Every failure
// becomes one error code and one error message. Owned by the API layer; one thread.

#include "core/lang/Any.h"
#include "core/lang/Dictionary.h"
#include "core/lang/Random.h"
#include "net/http/URL.h"
#include "util/WebClient.h"

namespace gt {
namespace util {

class WebApiClient {
 public:
  // client is not owned and must outlive this object.
  WebApiClient(WebClient* client, const net::URL& endpoint);
  virtual ~WebApiClient() = default;

  // One API call with the form; reply (may be null) receives the whole reply object. True
  // when "code" is "0".
  bool call(const core::Dictionary<core::String>& form, core::Dictionary<core::Any>* reply);
  // POSTs the form to url and parses the answer as a JSON object.
  bool postJson(const net::URL& url, const core::Dictionary<core::String>& form,
                core::Dictionary<core::Any>* reply);
  // POSTs the form to url; text receives the answer decoded as UTF-8.
  bool postForm(const net::URL& url, const core::Dictionary<core::String>& form,
                core::String* text);

  int errorCode() const { return m_errorCode; }
  // Why the last call failed before the service's own answer could be read: the transport, an
  // HTTP status, or BadReply for an answer that is not the API's JSON object. None when the
  // service answered (whatever its "code").
  HttpFailure failure() const { return m_failure; }
  const core::String& errorMessage() const { return m_errorMessage; }
  WebClient* client() const { return m_client; }
  const net::URL& endpoint() const { return m_endpoint; }
  // Later calls go to endpoint.
  void setEndpoint(const net::URL& endpoint) { m_endpoint = endpoint; }

  // "code" read as a number the way the service may send it: any integer as it is, a floating
  // value truncated, a text read as decimal, a boolean as 0 or 1; null gives 0.
  static int codeOf(const core::Any& code);

 private:
  WebClient* m_client;
  net::URL m_endpoint;
  int m_errorCode = 0;
  HttpFailure m_failure = HttpFailure::None;
  core::String m_errorMessage;
  core::Random m_random;
};

}  // namespace util
}  // namespace gt
