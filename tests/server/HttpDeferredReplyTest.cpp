// The small HTTP server's dispatch on loopback: replies that a handler takes over and gives
// later, pipelined requests behind them, a late answer for a connection that closed, and the
// number of requests one connection gets answered per loop turn.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket/SocketEventSelector.h"
#include "server/http/HttpServer.h"

namespace gt {
namespace server {
namespace {

using core::String;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (condition()) return true;
    usleep(10000);
  }
  return condition();
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The bodies of count Content-Length framed responses, in the order they came (fewer when the
// connection ends or stays silent for 10 s).
std::vector<std::string> readBodies(int fd, int count) {
  std::vector<std::string> bodies;
  std::string data;
  char buf[4096];
  while (static_cast<int>(bodies.size()) < count) {
    const size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      const size_t at = data.find("Content-Length: ");
      const size_t length = at < end ? std::stoul(data.substr(at + 16)) : 0;
      if (data.size() >= end + 4 + length) {
        bodies.push_back(data.substr(end + 4, length));
        data.erase(0, end + 4 + length);
        continue;
      }
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return bodies;
}

std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// Small enough that a few hundred pipelined requests fill what a connection buffers.
HttpServerLimits smallLimits() {
  HttpServerLimits limits;
  limits.maxHeaderBytes = 1000;
  limits.maxBodyBytes = 1000;
  return limits;
}

// An HttpServer on a loop thread of its own. "/slow" is deferred until release(); every other
// path is answered at once with the path as its body. Each handler call is logged with the loop
// turn it ran in.
class HttpDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_loop = std::thread([this] {
      net::SocketEventSelector selector(100);
      HttpServer server(
          u"test",
          [this](const net::HttpRequest& request, const net::SocketAddress&, HttpReply* reply) {
            const std::string path = request.uri.toStdString();
            {
              std::lock_guard<std::mutex> lock(m_mutex);
              m_calls.push_back({path, m_turn.load()});
            }
            if (path == "/slow") {
              m_slow = reply->defer();
              m_deferred = true;
              return;
            }
            reply->setText(200, u"OK", u"text/plain", request.uri);
          },
          smallLimits());
      String error;
      if (!server.start(&selector, net::SocketAddress(net::IpAddress(u"127.0.0.1"), 0), &error)) {
        m_port = -1;
        return;
      }
      m_port = server.address().port();
      while (!m_stop) {
        selector.select(20);
        if (m_release && m_deferred) {
          HttpReply reply;
          reply.setText(200, u"OK", u"text/plain", u"slow");
          m_slow.complete(reply);
          m_slow.complete(reply);  // a second answer is ignored
          m_deferred = false;
        }
        // update() starts the server's next turn: it goes on with the connections that stopped
        // at their share, and their next share may follow in the next wait's events.
        ++m_turn;
        server.update();
        m_connections = server.connectionCount();
      }
    });
    ASSERT_TRUE(waitUntil([this] { return m_port != 0; }, 5000));
    ASSERT_GT(m_port.load(), 0);
  }
  void TearDown() override {
    m_stop = true;
    m_loop.join();
  }

  bool called(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& call : m_calls) {
      if (call.first == path) return true;
    }
    return false;
  }

  std::thread m_loop;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_port{0};
  std::atomic<bool> m_release{false};
  std::atomic<int> m_connections{0};
  std::atomic<int> m_turn{0};
  std::mutex m_mutex;
  std::vector<std::pair<std::string, int>> m_calls;
  // Loop thread only.
  HttpDeferredReply m_slow;
  bool m_deferred = false;
};

TEST_F(HttpDispatchTest, PipelinedRequestsWaitForADeferredReply) {
  const int fd = connectTo(m_port);
  ASSERT_GE(fd, 0);
  const std::string requests = get("/a") + get("/slow") + get("/b") + get("/c");
  ASSERT_EQ(send(fd, requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));
  ASSERT_TRUE(waitUntil([this] { return called("/slow"); }, 5000));
  // Some loop turns go by while the reply is deferred: the requests behind it stay unread.
  const int turn = m_turn;
  ASSERT_TRUE(waitUntil([&] { return m_turn > turn + 3; }, 5000));
  EXPECT_FALSE(called("/b"));
  m_release = true;
  const std::vector<std::string> bodies = readBodies(fd, 4);
  EXPECT_EQ(bodies, (std::vector<std::string>{"/a", "slow", "/b", "/c"}));
  close(fd);
}

TEST_F(HttpDispatchTest, ReadingStoppedBehindADeferredReplyGoesOnAfterIt) {
  const int fd = connectTo(m_port);
  ASSERT_GE(fd, 0);
  // More than the connection buffers: it stops reading while /slow waits.
  std::string requests = get("/slow");
  std::vector<std::string> expected = {"slow"};
  for (int i = 0; i < 4000; ++i) {
    expected.push_back("/" + std::to_string(i));
    requests += get(expected.back());
  }
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < requests.size()) {
      const ssize_t n = send(fd, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  });
  ASSERT_TRUE(waitUntil([this] { return called("/slow"); }, 5000));
  m_release = true;
  EXPECT_EQ(readBodies(fd, static_cast<int>(expected.size())), expected);
  shutdown(fd, SHUT_RDWR);
  writer.join();
  close(fd);
}

TEST_F(HttpDispatchTest, LateAnswerForAClosedConnectionIsDropped) {
  int fd = connectTo(m_port);
  ASSERT_GE(fd, 0);
  const std::string request = get("/slow");
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  ASSERT_TRUE(waitUntil([this] { return called("/slow"); }, 5000));
  close(fd);
  ASSERT_TRUE(waitUntil([this] { return m_connections == 0; }, 5000));
  m_release = true;
  ASSERT_TRUE(waitUntil([this] { return !m_release || m_turn > 0; }, 5000));
  const int turn = m_turn;
  ASSERT_TRUE(waitUntil([&] { return m_turn > turn + 2; }, 5000));
  // The server goes on serving.
  fd = connectTo(m_port);
  ASSERT_GE(fd, 0);
  const std::string next = get("/after");
  ASSERT_EQ(send(fd, next.data(), next.size(), MSG_NOSIGNAL), static_cast<ssize_t>(next.size()));
  EXPECT_EQ(readBodies(fd, 1), std::vector<std::string>{"/after"});
  close(fd);
}

TEST_F(HttpDispatchTest, OneConnectionGetsABoundedNumberOfRequestsPerTurn) {
  const int fd = connectTo(m_port);
  ASSERT_GE(fd, 0);
  std::string requests;
  std::vector<std::string> expected;
  for (int i = 0; i < 3 * HttpServer::REQUESTS_PER_TURN + 1; ++i) {
    expected.push_back("/" + std::to_string(i));
    requests += get(expected.back());
  }
  ASSERT_EQ(send(fd, requests.data(), requests.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(requests.size()));
  EXPECT_EQ(readBodies(fd, static_cast<int>(expected.size())), expected);
  close(fd);
  std::map<int, int> perTurn;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& call : m_calls) ++perTurn[call.second];
  }
  EXPECT_GE(perTurn.size(), 4u);
  for (const auto& turn : perTurn) EXPECT_LE(turn.second, HttpServer::REQUESTS_PER_TURN);
}

}  // namespace
}  // namespace server
}  // namespace gt
