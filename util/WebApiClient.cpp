/*
 * Wraps one web API call in three layers. postForm sends the form through the WebClient and
 * decodes the body. postJson requires that text to be a JSON object. call adds a random "_" query
 * value and then reads "code" and "msg". Each layer records errorCode, errorMessage and failure,
 * so after a false return the caller reads the reason from them.
 */
#include "util/WebApiClient.h"

#include "core/lang/JsonParser.h"

namespace gt {
namespace util {

using core::Any;
using core::Binary;
using core::Dictionary;
using core::String;
using net::URL;

WebApiClient::WebApiClient(WebClient* client, const URL& endpoint)
    : m_client(client), m_endpoint(endpoint) {}

bool WebApiClient::postForm(const URL& url, const Dictionary<String>& form, String* text) {
  // Set in advance, so a missing text or client reports Unsupported.
  m_failure = HttpFailure::Unsupported;
  if (!text) return false;
  if (!m_client) return false;
  if (!m_client->request(String(u"POST"), url, Dictionary<String>(), WebClient::formContent(form),
                         true)) {
    m_failure = m_client->lastFailure();
    const net::HttpResponse& response = m_client->lastResponse();
    m_errorCode = -1;
    // The message joins status and reason, for example "404-Not Found".
    m_errorMessage = String::valueOf(response.statusCode) + u"-" + response.reason;
    return false;
  }
  *text = String::fromUtf8(m_client->lastResponse().content);
  m_failure = HttpFailure::None;
  return true;
}

bool WebApiClient::postJson(const URL& url, const Dictionary<String>& form,
                            Dictionary<Any>* reply) {
  if (!reply) return false;
  String text;
  if (!postForm(url, form, &text)) return false;
  core::JsonParser parser;
  Any value;
  if (!parser.open(text) || !parser.parse(&value) || !value.is<Dictionary<Any>>()) {
    m_errorCode = -1;
    m_errorMessage = String(u"Bad JSON");
    m_failure = HttpFailure::BadReply;
    return false;
  }
  *reply = std::move(value.as<Dictionary<Any>>());
  return true;
}

bool WebApiClient::call(const Dictionary<String>& form, Dictionary<Any>* reply) {
  m_errorMessage.clear();
  m_errorCode = -1;
  if (reply) reply->clear();
  if (!m_client) return false;

  // A fresh "_" on every call keeps caches along the way from answering for the service.
  URL url = m_endpoint;
  Dictionary<String> query = URL::parseQuery(url.query);
  // The endpoint's own query parameters are kept; only "_" is added or replaced.
  query.set(String(u"_"), String::valueOf(static_cast<int>(m_random.next())));
  url.query = URL::buildQuery(query);

  Dictionary<Any> json;
  if (!postJson(url, form, &json)) return false;
  const Any* code = json.find(String(u"code"));
  const Any* msg = json.find(String(u"msg"));
  // Success is decided by the text of "code" being "0"; errorCode is derived separately by codeOf.
  bool ok = code && code->toString() == u"0";
  // An object without "code" is not an answer of this API.
  if (!code) m_failure = HttpFailure::BadReply;
  m_errorMessage = msg ? msg->toString() : String();
  m_errorCode = code ? codeOf(*code) : 0;
  // The whole object is handed to the caller even when the call failed, so fields beyond "code"
  // and "msg" stay readable.
  if (reply) reply->swap(json);
  return ok;
}

int WebApiClient::codeOf(const Any& code) {
  if (code.is<signed char>()) return code.as<signed char>();
  if (code.is<short>()) return code.as<short>();
  if (code.is<int>()) return code.as<int>();
  if (code.is<long long>()) return static_cast<int>(code.as<long long>());
  if (code.is<double>()) {
    double d = code.as<double>();
    // Truncation of a value outside int's range is undefined; saturate instead.
    if (!(d == d)) return 0;
    // Values beyond the int range clamp: 3e9 gives 2147483647.
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(d);
  }
  if (code.is<bool>()) return code.as<bool>() ? 1 : 0;
  if (code.is<String>()) return code.as<String>().toInt();
  // The bytes are decoded as UTF-8 before the decimal number is read.
  if (code.is<Binary>()) return String::fromUtf8(code.as<Binary>()).toInt();
  return 0;
}

}  // namespace util
}  // namespace gt
