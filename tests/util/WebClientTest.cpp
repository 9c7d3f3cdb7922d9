/*
 * Drives WebClient over a RawHttpClient against a ScriptedHttpServer on loopback and checks the
 * outgoing requests as the server recorded them. The tests cover which headers are sent by
 * default, which ones the caller's settings add or override, and how cookies from replies return
 * on later requests. They also cover how redirects are followed or handed back, and how time
 * limits, error statuses and transport failures show up in lastResponse(). Each test builds its
 * own server, whose handler picks the reply from the request it was given.
 * server.requests().back() is read after each call to see the request just sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/util/ScriptedHttpServer.h"
#include "util/RawHttpClient.h"
#include "util/WebClient.h"

using gt::core::Dictionary;
using gt::core::String;
using gt::net::HttpRequest;
using gt::net::URL;
using gt::util::RawHttpClient;
using gt::util::WebClient;
using gt::util::WebContent;
using testing_http::Reply;
using testing_http::response;
using testing_http::ScriptedHttpServer;

namespace {

// Wraps complete response bytes in a Reply and leaves the other Reply fields at their defaults.
Reply whole(const std::string& bytes) {
  Reply r;
  r.bytes = bytes;
  return r;
}

// server.url gives UTF-8 text, so it is converted to String before the URL is built. The first
// test passes an empty path and expects the request line to read "/".
URL urlOf(const ScriptedHttpServer& server, const std::string& path) {
  return URL(String::fromUtf8(server.url(path)));
}

std::string text(const String& s) {
  return s.toStdString();
}

}  // namespace

TEST(WebClientTest, BrowserHeadersRefererOriginAndForm) {
  ScriptedHttpServer server(
      [](const HttpRequest&, int) { return whole(response(200, "OK", "done")); });
  RawHttpClient raw(10000);
  WebClient web(&raw);
  // This first GET goes out before any setter is called, so only the built-in headers are present.
  ASSERT_TRUE(web.get(urlOf(server, "")));
  auto first = server.requests().back().request;
  EXPECT_EQ(text(first.uri), "/");
  EXPECT_EQ(text(first.headers.get(u"Host")), server.host());
  EXPECT_EQ(text(first.headers.get(u"Accept")), "*/*");
  EXPECT_EQ(text(first.headers.get(u"Accept-Language")), "zh-cn");
  EXPECT_EQ(text(first.headers.get(u"Cache-Control")), "no-cache");
  EXPECT_EQ(text(first.headers.get(u"Connection")), "Keep-Alive");
  for (const char16_t* absent : {u"Cookie", u"User-Agent", u"Referer", u"Origin", u"Content-Type"})
    EXPECT_FALSE(first.headers.contains(absent)) << String(absent);

  // The user agent and referrer set here stay on the client and apply to each later request,
  // including the GET at the end.
  web.setUserAgent(u"Agent/1.0");
  web.setReferrer(URL(u"http://ref.example:81/page?q=1"));
  Dictionary<String> form;
  form.set(u"name", u"小明 x");
  Dictionary<String> extra;
  extra.set(u"Accept", u"application/json");
  // Accept in extra replaces the built-in value, but the User-Agent given here loses to the one
  // set on the client, as checked below.
  extra.set(u"User-Agent", u"overridden");
  ASSERT_TRUE(
      web.request(u"POST", urlOf(server, "/api?a=1"), extra, WebClient::formContent(form), true));
  EXPECT_EQ(web.lastResponse().content.toStdString(), "done");
  auto post = server.requests().back().request;
  EXPECT_EQ(text(post.method), "POST");
  EXPECT_EQ(text(post.uri), "/api?a=1");
  EXPECT_EQ(text(post.headers.get(u"Accept")), "application/json");
  EXPECT_EQ(text(post.headers.get(u"User-Agent")), "Agent/1.0");
  EXPECT_EQ(text(post.headers.get(u"Referer")), "http://ref.example:81/page?q=1");
  EXPECT_EQ(text(post.headers.get(u"Origin")), "http://ref.example:81");
  EXPECT_EQ(text(post.headers.get(u"Content-Type")),
            "application/x-www-form-urlencoded; charset=UTF-8");
  // The form value is percent-encoded from its UTF-8 bytes: each of the two CJK characters becomes
  // three %XX groups, and the space becomes %20 rather than +.
  EXPECT_EQ(post.content.toStdString(), "name=%E5%B0%8F%E6%98%8E%20x");
  // Content-Length counts the bytes of the encoded body: 5 for "name=", 9 and 9 for the two
  // characters, 3 for %20 and 1 for x, which makes 27.
  EXPECT_EQ(text(post.headers.get(u"Content-Length")), std::to_string(post.content.length()));
  // A GET carries the referrer but no origin and no body headers.
  ASSERT_TRUE(web.get(urlOf(server, "/g")));
  auto get = server.requests().back().request;
  EXPECT_TRUE(get.headers.contains(u"Referer"));
  EXPECT_FALSE(get.headers.contains(u"Origin"));
  EXPECT_FALSE(get.headers.contains(u"Content-Length"));
}

TEST(WebClientTest, CookiesAreStoredAndSentBack) {
  ScriptedHttpServer server([](const HttpRequest& req, int) {
    if (req.uri == u"/login") {
      return whole(response(200, "OK", "",
                            "Set-Cookie: sid=abc; Path=/elsewhere; HttpOnly\r\n"
                            "Set-Cookie: lang=zh; path=/\r\n"));
    }
    return whole(response(200, "OK", ""));
  });
  RawHttpClient raw(10000);
  WebClient web(&raw);
  ASSERT_TRUE(web.get(urlOf(server, "/login")));
  ASSERT_TRUE(web.get(urlOf(server, "/next")));
  // Both cookies go back in the order they were set, joined by "; ". sid is sent to /next as well,
  // since the path attribute that names another folder was not taken.
  EXPECT_EQ(text(server.requests().back().request.headers.get(u"Cookie")), "sid=abc; lang=zh");
  const auto& cookies = web.cookieJar()->cookies();
  ASSERT_EQ(cookies.count(), 2);
  EXPECT_EQ(text(cookies[0].path), "/login");  // "Path" with a capital is not read
  // The cookie's domain is stored as server.host(), the same text that the Host header carries.
  EXPECT_EQ(text(cookies[0].domain), server.host());
}

TEST(WebClientTest, RedirectsKeepMethodBodyAndHost) {
  ScriptedHttpServer server([](const HttpRequest& req, int) {
    if (req.uri == u"/start") return whole(response(302, "Found", "", "Location: /middle\r\n"));
    // This header name is in lower case, so Location is found without regard to case. Both targets
    // are relative and are resolved against the current host.
    if (req.uri == u"/middle") return whole(response(301, "Moved", "", "location: /end?x=1\r\n"));
    return whole(response(200, "OK", "arrived"));
  });
  RawHttpClient raw(10000);
  WebClient web(&raw);
  Dictionary<String> form;
  form.set(u"k", u"v");
  ASSERT_TRUE(web.request(u"POST", urlOf(server, "/start"), Dictionary<String>(),
                          WebClient::formContent(form), true));
  EXPECT_EQ(web.lastResponse().content.toStdString(), "arrived");
  auto seen = server.requests();
  // Three requests reach the server, for /start, /middle and /end?x=1. The POST method, the form
  // body and the Host header are resent on each hop.
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& s : seen) {
    EXPECT_EQ(text(s.request.method), "POST");
    EXPECT_EQ(s.request.content.toStdString(), "k=v");
    EXPECT_EQ(text(s.request.headers.get(u"Host")), server.host());
  }
  EXPECT_EQ(text(seen[2].request.uri), "/end?x=1");

  // Not following: the redirect itself is the result.
  ASSERT_TRUE(
      web.request(u"GET", urlOf(server, "/start"), Dictionary<String>(), WebContent(), false));
  // With following turned off, the 302 counts as success and is held in lastResponse().
  EXPECT_EQ(web.lastResponse().statusCode, 302);
}

TEST(WebClientTest, RedirectChainStopsAfterTwentyRedirects) {
  ScriptedHttpServer server([](const HttpRequest& req, int) {
    // The number after the slash is read and the reply points to the next one, so the chain /0,
    // /1, /2 and so on never ends by itself.
    int n = req.uri.mid(1, 10).toInt();
    return whole(response(302, "Found", "", "Location: /" + std::to_string(n + 1) + "\r\n"));
  });
  RawHttpClient raw(10000);
  WebClient web(&raw);
  EXPECT_TRUE(web.get(urlOf(server, "/0")));
  EXPECT_EQ(web.lastResponse().statusCode, 302);
  // The first request plus twenty followed redirects makes 21. The last reply, which points to
  // /21, is returned as it is, and get still reports true.
  EXPECT_EQ(server.requestCount(), 21);
  EXPECT_EQ(text(web.lastResponse().headers.get(u"Location")), "/21");
}

TEST(WebClientTest, TotalTimeLimitCoversTheWholeRedirectChain) {
  ScriptedHttpServer server([](const HttpRequest& req, int) {
    Reply r = whole(
        req.uri == u"/5"
            ? response(200, "OK", "late")
            : response(302, "Found", "",
                       "Location: /" + std::to_string(req.uri.mid(1, 5).toInt() + 1) + "\r\n"));
    // Each reply is held back 120 ms. Walking /0 to /5 therefore needs about 720 ms: each step is
    // under the 1000 ms request limit, but the whole chain is over the 400 ms total.
    r.pauseMs = 120;
    return r;
  });
  RawHttpClient raw(10000);
  WebClient web(&raw);
  web.setRequestTimeout(1000);  // each step alone is fast enough
  web.setTotalTimeout(400);
  EXPECT_FALSE(web.get(urlOf(server, "/0")));
  // -1 marks that no response became the result, as with a transport failure.
  EXPECT_EQ(web.lastResponse().statusCode, -1);
  // 400 ms covers about three 120 ms pauses, so the chain is cut before /5 is asked for.
  EXPECT_LT(server.requestCount(), 6);
  // The next request starts a fresh total timer.
  web.setTotalTimeout(5000);
  EXPECT_TRUE(web.get(urlOf(server, "/5")));
}

TEST(WebClientTest, StatusAndTransportFailures) {
  ScriptedHttpServer server(
      [](const HttpRequest&, int) { return whole(response(404, "Not Found", "nothing")); });
  RawHttpClient raw(10000);
  WebClient web(&raw);
  EXPECT_FALSE(web.get(urlOf(server, "/x")));
  // A 404 makes get fail, but the status and body are still kept for the caller.
  EXPECT_EQ(web.lastResponse().statusCode, 404);
  EXPECT_EQ(web.lastResponse().content.toStdString(), "nothing");

  EXPECT_FALSE(web.get(URL(String::fromUtf8("https://" + server.host() + "/"))));
  EXPECT_EQ(web.lastResponse().statusCode, -1);
  // connections() stays at 1, the connection opened for the 404 request, so the https attempt
  // fails without reaching this server.
  EXPECT_EQ(server.connections(), 1);

  // With no HTTP client to send through, get can only report failure.
  WebClient noAccess(nullptr);
  EXPECT_FALSE(noAccess.get(urlOf(server, "/")));
}
