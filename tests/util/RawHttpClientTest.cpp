#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/util/ScriptedHttpServer.h"
#include "util/RawHttpClient.h"

using gt::core::Binary;
using gt::core::String;
using gt::net::HttpRequest;
using gt::net::HttpResponse;
using gt::net::URL;
using gt::util::RawHttpClient;
using testing_http::Reply;
using testing_http::response;
using testing_http::ScriptedHttpServer;

namespace {

URL urlOf(const ScriptedHttpServer& server, const std::string& path = "/") {
  return URL(String::fromUtf8(server.url(path)));
}

ScriptedHttpServer::Script fixed(Reply reply) {
  return [reply](const HttpRequest&, int) { return reply; };
}

Reply whole(const std::string& bytes, bool close = false) {
  Reply r;
  r.bytes = bytes;
  r.close = close;
  return r;
}

}  // namespace

TEST(RawHttpClientTest, GetSendsMinimalHeadersAndKeepsTheConnection) {
  ScriptedHttpServer server(fixed(whole(response(200, "OK", "hello"))));
  RawHttpClient client(10000);
  HttpResponse got;
  ASSERT_TRUE(client.get(urlOf(server, "/a/b?x=1#f"), &got, 5000));
  EXPECT_EQ(got.statusCode, 200);
  EXPECT_EQ(got.reason, String(u"OK"));
  EXPECT_EQ(got.version, String(u"HTTP/1.1"));
  EXPECT_EQ(got.content.toStdString(), "hello");
  ASSERT_TRUE(client.post(urlOf(server, "/p"), Binary("body"), &got, 5000));
  EXPECT_EQ(server.connections(), 1);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].request.method, String(u"GET"));
  EXPECT_EQ(seen[0].request.uri, String(u"/a/b?x=1#f"));
  EXPECT_EQ(seen[0].request.headers.get(u"Host"), String::fromUtf8(server.host()));
  EXPECT_EQ(seen[0].request.headers.get(u"Connection"), String(u"Keep-Alive"));
  EXPECT_EQ(seen[0].request.headers.count(), 2);
  EXPECT_EQ(seen[1].request.method, String(u"POST"));
  EXPECT_EQ(seen[1].request.headers.get(u"Content-Length"), String(u"4"));
  EXPECT_EQ(seen[1].request.content.toStdString(), "body");
}

TEST(RawHttpClientTest, ConnectionFollowsTheHostAndTheKeepAliveSetting) {
  ScriptedHttpServer a(fixed(whole(response(200, "OK", "a"))));
  ScriptedHttpServer b(fixed(whole(response(200, "OK", "b"))));
  HttpResponse got;
  {
    RawHttpClient client(10000);
    ASSERT_TRUE(client.get(urlOf(a), &got, 5000));
    ASSERT_TRUE(client.get(urlOf(b), &got, 5000));
    EXPECT_EQ(got.content.toStdString(), "b");
    ASSERT_TRUE(client.get(urlOf(a), &got, 5000));
    EXPECT_EQ(a.connections(), 2);  // switching hosts closed the first connection
    EXPECT_EQ(b.connections(), 1);
    // The idle limit of a short request does not cut the keep-alive time.
    ASSERT_TRUE(client.get(urlOf(a), &got, 100));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(client.get(urlOf(a), &got, 5000));
    EXPECT_EQ(a.connections(), 2);
  }
  {
    RawHttpClient client(-1);
    ASSERT_TRUE(client.get(urlOf(b), &got, 5000));
    EXPECT_FALSE(client.hasConnection());
    ASSERT_TRUE(client.get(urlOf(b), &got, 5000));
    EXPECT_EQ(b.connections(), 3);
  }
}

TEST(RawHttpClientTest, ResponsesAssembleWhateverTheirShape) {
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  struct {
    const char* name;
    Reply reply;
    std::string content;
  } cases[] = {
      {"length body byte by byte",
       {response(200, "OK", "split body"), 1, 0, false, false},
       "split body"},
      {"chunked in pieces of 3", {chunked, 3, 0, false, false}, "hello world"},
      {"until close",
       {"HTTP/1.0 200 OK\r\nServer: t\r\n\r\nto the end", 4, 0, true, false},
       "to the end"},
      {"no length, keep-alive",
       {"HTTP/1.1 204 No\r\nConnection: keep-alive\r\n\r\n", 0, 0, false, false},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(fixed(c.reply));
    RawHttpClient client(10000);
    HttpResponse got;
    ASSERT_TRUE(client.get(urlOf(server), &got, 5000));
    EXPECT_EQ(got.content.toStdString(), c.content);
    // A second request works too: on the same connection, or a fresh one after a close.
    ASSERT_TRUE(client.get(urlOf(server), &got, 5000));
    EXPECT_EQ(got.content.toStdString(), c.content);
    EXPECT_EQ(server.connections(), c.reply.close ? 2 : 1);
  }
}

TEST(RawHttpClientTest, FailuresDropTheConnection) {
  struct {
    const char* name;
    Reply reply;
  } cases[] = {
      // The peer closes before the announced length arrived.
      {"body shorter than its length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", 0, 0, true, false}},
      // Arriving together, the surplus is taken into the content, which then fails the check.
      {"body longer than its length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\ntoo long", 0, 0, false, false}},
      {"header block beyond the bound",
       {"HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", 0, 0, false, false}},
      {"negative length", {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", 0, 0, false, false}},
      {"close without a response", {"", 0, 0, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    ScriptedHttpServer server([&](const HttpRequest&, int) {
      return ++calls == 1 ? c.reply : whole(response(200, "OK", "fine"));
    });
    RawHttpClient client(10000);
    HttpResponse got;
    EXPECT_FALSE(client.get(urlOf(server), &got, 5000));
    EXPECT_EQ(got.statusCode, -1);
    EXPECT_FALSE(client.hasConnection());
    ASSERT_TRUE(client.get(urlOf(server), &got, 5000));
    EXPECT_EQ(got.content.toStdString(), "fine");
    EXPECT_EQ(server.connections(), 2);
  }
}

TEST(RawHttpClientTest, TimeLimitsEndSilentAndTricklingServers) {
  Reply silent;
  silent.silent = true;
  // One byte every 40 ms keeps the idle limit happy, but not the deadline.
  Reply trickle = whole(response(200, "OK", std::string(100, 'x')));
  trickle.piece = 1;
  trickle.pauseMs = 40;
  for (const Reply& reply : {silent, trickle}) {
    ScriptedHttpServer server(fixed(reply));
    RawHttpClient client(10000);
    HttpResponse got;
    EXPECT_FALSE(client.get(urlOf(server), &got, 300));
    EXPECT_EQ(server.requestCount(), 1);
  }
}

TEST(RawHttpClientTest, RefusedConnectSecureRequestAndUnknownHostFail) {
  RawHttpClient client(10000);
  HttpResponse got;
  URL closed(String(u"http://127.0.0.1:") + String::valueOf(testing_http::closedPort()) + u"/");
  EXPECT_FALSE(client.get(closed, &got, 3000));
  EXPECT_FALSE(client.get(URL(u"http://no-such-host.invalid/"), &got, 3000));

  ScriptedHttpServer server(fixed(whole(response(200, "OK", "x"))));
  HttpRequest request;
  request.method = String(u"GET");
  request.uri = String(u"/");
  request.version = String(u"HTTP/1.1");
  request.headers.set(u"Host", String::fromUtf8(server.host()));
  EXPECT_FALSE(client.request(request, &got, true, 3000));
  EXPECT_EQ(server.connections(), 0);
  // The name form of the loopback address resolves and connects.
  URL byName(String(u"http://localhost:") + String::valueOf(server.port()) + u"/");
  EXPECT_TRUE(client.get(byName, &got, 3000));
}

TEST(RawHttpClientTest, AbortCheckEndsTheWaitAndNestedRequestsAreRefused) {
  Reply silent;
  silent.silent = true;
  ScriptedHttpServer server(fixed(silent));
  RawHttpClient client(10000);
  HttpResponse got;
  int checks = 0;
  bool nested = true;
  client.abortCheck = [&](bool& abort) {
    ++checks;
    EXPECT_FALSE(abort);
    EXPECT_TRUE(client.isBusy());
    HttpResponse inner;
    nested = client.get(urlOf(server), &inner, 1000);
    // Let the connect finish, then give up at the first step of the wait for the response.
    if (server.requestCount() > 0) abort = true;
  };
  EXPECT_FALSE(client.get(urlOf(server), &got, 10000));
  EXPECT_FALSE(nested);
  EXPECT_FALSE(client.isBusy());
  EXPECT_GE(checks, 1);
  EXPECT_EQ(server.requestCount(), 1);
}

TEST(RawHttpClientTest, ServerClosingAnIdleConnectionIsNoticedBeforeReuse) {
  // Answers without saying so, then closes: the next request must open a new connection.
  ScriptedHttpServer server(fixed(whole(response(200, "OK", "x"), true)));
  RawHttpClient client(60000);
  HttpResponse got;
  ASSERT_TRUE(client.get(urlOf(server), &got, 5000));
  ASSERT_TRUE(client.hasConnection());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(client.get(urlOf(server), &got, 5000));
  EXPECT_EQ(server.connections(), 2);

  // A response that says "Connection: close" is not followed by a reuse either.
  ScriptedHttpServer closing(fixed(whole(response(200, "OK", "y", "Connection: close\r\n"))));
  ASSERT_TRUE(client.get(urlOf(closing), &got, 5000));
  EXPECT_FALSE(client.hasConnection());
}

// A reply larger than the limit is refused while it arrives: the client stops reading (the server
// cannot send on), holds at most about the limit, and says why. A reply within the limit passes.
TEST(RawHttpClientTest, RepliesLargerThanTheLimitAreRefusedWhileArriving) {
  constexpr int kLimit = 1 << 20;
  const std::string block(65536, 'x');
  char chunkHead[16];
  std::snprintf(chunkHead, sizeof(chunkHead), "%x\r\n", static_cast<unsigned>(block.size()));
  const struct {
    const char* name;
    std::string head;
    std::string pattern;
  } cases[] = {
      {"huge declared length", "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n", block},
      {"declared length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n",
       block},
      {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       chunkHead + block + "\r\n"},
      {"endless body until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", block},
  };
  // 256 MiB offered on each connection.
  const long long repeats = (256LL << 20) / static_cast<long long>(block.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(fixed(whole(c.head, true)));
    server.setTail(c.pattern, repeats);
    RawHttpClient client(10000);
    client.setReceiveLimit(kLimit);
    HttpResponse got;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.get(urlOf(server), &got, 20000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(client.replyTooLarge());
    EXPECT_EQ(got.statusCode, -1);
    EXPECT_EQ(got.reason, String(RawHttpClient::TOO_LARGE_REASON));
    EXPECT_TRUE(got.content.isEmpty());
    EXPECT_FALSE(client.hasConnection());
    // The server was stopped by the closed connection long before its 256 MiB were out (what
    // the socket buffers took in is all it could send).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(server.bytesSent(), 64LL << 20);
  }

  // Within the limit, and the default limit of the web API.
  ScriptedHttpServer fits(fixed(whole(response(200, "OK", std::string(kLimit - 4096, 'y')))));
  RawHttpClient client(10000);
  EXPECT_EQ(client.receiveLimit(), 8 * 1024 * 1024);
  client.setReceiveLimit(kLimit);
  HttpResponse got;
  ASSERT_TRUE(client.get(urlOf(fits), &got, 20000));
  EXPECT_EQ(got.content.length(), kLimit - 4096);
  EXPECT_FALSE(client.replyTooLarge());
}
