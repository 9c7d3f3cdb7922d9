/*
 * Checks WebApiClient, which posts a form through WebClient and RawHttpClient and reads a JSON
 * envelope with code and msg from the reply. The cases run against ScriptedHttpServer and compare
 * the return value, errorCode, errorMessage and whether the reply dictionary was filled. A numeric
 * or text code of 0 means success. Without a parsed JSON object the code is -1, with messages such
 * as "Bad JSON" or "status-reason". Further tests cover a missing server, a missing WebClient, and
 * the query and body of the posted request.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/util/ScriptedHttpServer.h"
#include "util/RawHttpClient.h"
#include "util/WebApiClient.h"

using gt::core::Any;
using gt::core::Dictionary;
using gt::core::String;
using gt::net::HttpRequest;
using gt::net::URL;
using gt::util::RawHttpClient;
using gt::util::WebApiClient;
using gt::util::WebClient;
using testing_http::Reply;
using testing_http::response;
using testing_http::ScriptedHttpServer;

namespace {

// The whole response is sent at once and the connection stays open.
Reply whole(const std::string& bytes) {
  Reply r;
  r.bytes = bytes;
  return r;
}

}  // namespace

TEST(WebApiClientTest, EnvelopeOutcomes) {
  // In the table, code 2.9 truncates to 2, true counts as 1, and a missing code fails while
  // keeping code 0 and the message.
  struct {
    const char* name;
    std::string reply;  // the whole HTTP response
    bool ok;
    int code;
    std::string message;
  } cases[] = {
      {"number zero", response(200, "OK", "{\"code\":0,\"msg\":\"好\",\"x\":1}"), true, 0, "好"},
      {"text zero", response(200, "OK", "{\"code\":\"0\"}"), true, 0, ""},
      {"byte order mark", response(200, "OK", "\xEF\xBB\xBF{\"code\":0,\"msg\":\"m\"}"), true, 0,
       "m"},
      {"no code", response(200, "OK", "{\"msg\":\"x\"}"), false, 0, "x"},
      {"refused", response(200, "OK", "{\"code\":12,\"msg\":\"bad\"}"), false, 12, "bad"},
      {"code as text", response(200, "OK", "{\"code\":\"7\",\"msg\":\"t\"}"), false, 7, "t"},
      {"code as fraction", response(200, "OK", "{\"code\":2.9}"), false, 2, ""},
      {"code as boolean", response(200, "OK", "{\"code\":true}"), false, 1, ""},
      {"not JSON", response(200, "OK", "<html>oops</html>"), false, -1, "Bad JSON"},
      {"JSON but no object", response(200, "OK", "[0]"), false, -1, "Bad JSON"},
      {"HTTP error", response(404, "Not Found", "{\"code\":0}"), false, -1, "404-Not Found"},
      {"redirected to the answer", response(302, "Found", "", "Location: /ok\r\n"), true, 0,
       "after redirect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string replyBytes = c.reply;
    // The URI /ok gets a success envelope, which lets the 302 case follow its Location. Any other
    // URI gets the case's own bytes, copied into the lambda.
    ScriptedHttpServer server([replyBytes](const HttpRequest& req, int) {
      if (req.uri == u"/ok")
        return whole(response(200, "OK", "{\"code\":0,\"msg\":\"after redirect\"}"));
      return whole(replyBytes);
    });
    RawHttpClient raw(10000);
    WebClient web(&raw);
    WebApiClient api(&web, URL(String::fromUtf8(server.url("/api"))));
    Dictionary<Any> reply;
    EXPECT_EQ(api.call(Dictionary<String>(), &reply), c.ok);
    EXPECT_EQ(api.errorCode(), c.code);
    EXPECT_EQ(api.errorMessage().toStdString(), c.message);
    // The reply object is handed over whenever one was parsed, refusals included.
    EXPECT_EQ(reply.isEmpty(), c.code == -1);
  }
}

TEST(WebApiClientTest, NoResponseAndNoClient) {
  RawHttpClient raw(10000);
  WebClient web(&raw);
  URL closed(String(u"http://127.0.0.1:") + String::valueOf(testing_http::closedPort()) + u"/api");
  WebApiClient api(&web, closed);
  Dictionary<Any> reply;
  // The stale entry shows that the reply is cleared even when no response arrives.
  reply.set(u"stale", Any(1));
  EXPECT_FALSE(api.call(Dictionary<String>(), &reply));
  EXPECT_EQ(api.errorCode(), -1);
  // "-1-" joins the status -1 with an empty reason, the same form as "404-Not Found".
  EXPECT_EQ(api.errorMessage(), String(u"-1-"));
  EXPECT_TRUE(reply.isEmpty());

  WebApiClient https(&web, URL(u"https://127.0.0.1:1/api"));
  EXPECT_FALSE(https.call(Dictionary<String>(), nullptr));
  EXPECT_EQ(https.errorMessage(), String(u"-1-"));

  // A null WebClient makes call fail with code -1 and no request sent.
  WebApiClient none(nullptr, closed);
  EXPECT_FALSE(none.call(Dictionary<String>(), &reply));
  EXPECT_EQ(none.errorCode(), -1);
  EXPECT_FALSE(api.postForm(closed, Dictionary<String>(), nullptr));
  EXPECT_FALSE(api.postJson(closed, Dictionary<String>(), nullptr));
}

TEST(WebApiClientTest, EachCallPostsTheFormWithAFreshCacheBreaker) {
  ScriptedHttpServer server(
      [](const HttpRequest&, int) { return whole(response(200, "OK", "{\"code\":0}")); });
  RawHttpClient raw(10000);
  WebClient web(&raw);
  // The existing v and lang parameters stay; each call adds "_" with a new value, giving 3 keys.
  WebApiClient api(&web, URL(String::fromUtf8(server.url("/api?v=2&lang=zh"))));
  Dictionary<String> form;
  form.set(u"action", u"login");
  form.set(u"user", u"名");
  ASSERT_TRUE(api.call(form, nullptr));
  ASSERT_TRUE(api.call(form, nullptr));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  Dictionary<String> q1 = URL::parseQuery(URL(seen[0].request.uri).query);
  Dictionary<String> q2 = URL::parseQuery(URL(seen[1].request.uri).query);
  EXPECT_EQ(q1.get(u"v"), String(u"2"));
  EXPECT_EQ(q1.get(u"lang"), String(u"zh"));
  EXPECT_EQ(q1.count(), 3);
  EXPECT_FALSE(q1.get(u"_").isEmpty());
  EXPECT_NE(q1.get(u"_"), q2.get(u"_"));
  EXPECT_EQ(seen[0].request.method, String(u"POST"));
  // The body decodes back to the same form, the non-ASCII value included.
  EXPECT_EQ(URL::parseQuery(String::fromUtf8(seen[0].request.content)), form);
  EXPECT_EQ(seen[0].request.headers.get(u"Content-Type"),
            String(u"application/x-www-form-urlencoded; charset=UTF-8"));
}
