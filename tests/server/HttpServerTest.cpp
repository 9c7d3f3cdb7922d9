// The web components' HTTP server on loopback under clients that misbehave. Every limit is
// small here so that nothing waits long.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/socket/SocketEventSelector.h"
#include "server/http/HttpServer.h"

namespace gt {
namespace server {
namespace {

using core::String;

// A blocking client socket from a chosen loopback source address; every read waits 5 s at most.
class Client {
 public:
  explicit Client(int port, const char* from = "127.0.0.1") {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    timeval tv{5, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~Client() { close(m_fd); }
  int fd() const { return m_fd; }

  bool send(const std::string& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // The next response, "STATUS body"; empty when the connection ends or the wait runs out first.
  std::string response() {
    size_t end;
    while ((end = m_data.find("\r\n\r\n")) == std::string::npos)
      if (!_fill()) return std::string();
    const std::string headers = m_data.substr(0, end + 4);
    size_t length = 0;
    const size_t at = headers.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(headers.substr(at + 16));
    while (m_data.size() < end + 4 + length)
      if (!_fill()) return std::string();
    const std::string result = headers.substr(9, 3) + " " + m_data.substr(end + 4, length);
    m_data.erase(0, end + 4 + length);
    return result;
  }
  // True when the server ended the connection with nothing more to read.
  bool closedByServer() { return m_data.empty() && !_fill() && m_lastRead == 0; }

 private:
  bool _fill() {
    char buf[65536];
    const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    m_lastRead = n;
    if (n < 0 && errno == ECONNRESET) m_lastRead = 0;  // a reset ends the connection too
    if (n <= 0) return false;
    m_data.append(buf, static_cast<size_t>(n));
    return true;
  }

  int m_fd;
  std::string m_data;
  ssize_t m_lastRead = 1;
};

// An HttpServer on its own loop thread answering "METHOD URI BODY"; "/big" answers 16 KiB.
class HttpServerLive : public ::testing::Test {
 protected:
  void TearDown() override {
    m_stop = true;
    if (m_loop.joinable()) m_loop.join();
  }

  void start(HttpServerLimits limits) {
    m_loop = std::thread([this, limits] {
      net::SocketEventSelector selector(100);
      HttpServer server(
          u"test",
          [](const net::HttpRequest& request, const net::SocketAddress&, HttpReply* reply) {
            if (request.uri == u"/big") {
              reply->setText(200, u"OK", u"text/plain", String(16 * 1024, u'b'));
              return;
            }
            reply->setText(
                200, u"OK", u"text/plain",
                request.method + u" " + request.uri + u" " + String::fromUtf8(request.content));
          },
          limits);
      String error;
      m_port = server.start(&selector, net::SocketAddress(net::IpAddress(u"127.0.0.1"), 0), &error)
                   ? server.address().port()
                   : -1;
      while (!m_stop) {
        selector.select(5);
        server.update();
        m_connections = server.connectionCount();
        if (server.bufferedBytes() > m_maxBuffered) m_maxBuffered = server.bufferedBytes();
      }
      server.stop();
    });
    for (int i = 0; i < 500 && m_port == 0; ++i) usleep(10000);
    ASSERT_GT(m_port.load(), 0);
  }

  // Polls cond for up to 5 s.
  template <class F>
  static bool waitFor(F cond) {
    for (int i = 0; i < 500; ++i) {
      if (cond()) return true;
      usleep(10000);
    }
    return cond();
  }

  std::atomic<int> m_port{0};
  std::atomic<int> m_connections{0};
  std::atomic<long long> m_maxBuffered{0};
  std::atomic<bool> m_stop{false};
  std::thread m_loop;
};

TEST_F(HttpServerLive, HeaderNamesMatchInAnyCase) {
  start(HttpServerLimits());
  Client client(m_port);
  ASSERT_TRUE(
      client.send("POST /a HTTP/1.1\r\nCONTENT-LENGTH: 5\r\n\r\nhello"
                  "POST /b HTTP/1.1\r\ncontent-length: 3\r\nContent-Length: 3\r\n\r\nabc"
                  "GET /c HTTP/1.1\r\nconnection: CLOSE\r\n\r\n"
                  "GET /not-read HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(client.response(), "200 POST /a hello");
  EXPECT_EQ(client.response(), "200 POST /b abc");
  EXPECT_EQ(client.response(), "200 GET /c ");
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(HttpServerLive, RequestsArrivingByteByByteAreReadWhole) {
  start(HttpServerLimits());
  Client client(m_port);
  int on = 1;
  setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const std::string requests =
      "POST /a HTTP/1.1\r\nContent-Length: 4\r\n\r\n\r\n\r\nGET /b HTTP/1.1\r\n\r\n";
  for (char c : requests) {
    ASSERT_TRUE(client.send(std::string(1, c)));
    usleep(1000);
  }
  EXPECT_EQ(client.response(), "200 POST /a \r\n\r\n");
  EXPECT_EQ(client.response(), "200 GET /b ");
}

TEST_F(HttpServerLive, AmbiguousFramingIsRefusedAndNothingBehindItIsRead) {
  start(HttpServerLimits());
  struct Case {
    const char* head;
    const char* status;
  } cases[] = {
      {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", "400 "},
      {"POST /a HTTP/1.1\r\nContent-Length: 5\r\nCONTENT-LENGTH: 30\r\n\r\n", "400 "},
      {"POST /a HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "400 "},
      {"POST /a HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n", "501 "},
  };
  for (const Case& c : cases) {
    Client client(m_port);
    // What a proxy that read the other length would take for a second request.
    ASSERT_TRUE(client.send(std::string(c.head) + "0\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n"));
    const std::string answer = client.response();
    EXPECT_EQ(answer.substr(0, 4), c.status) << c.head << answer;
    EXPECT_TRUE(client.closedByServer()) << c.head;
  }
}

TEST_F(HttpServerLive, TrickledRequestsAreCutSoOthersGetIn) {
  HttpServerLimits limits;
  limits.maxConnections = 3;
  limits.requestTimeoutMs = 300;
  start(limits);
  // A kept-alive connection that waits between requests longer than the deadline stays.
  Client patient(m_port);
  ASSERT_TRUE(patient.send("GET /1 HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(patient.response(), "200 GET /1 ");
  usleep(600 * 1000);
  ASSERT_TRUE(patient.send("GET /2 HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(patient.response(), "200 GET /2 ");

  // Two more connections fill the server, each trickling a request (one in its body).
  std::vector<std::unique_ptr<Client>> slow;
  slow.emplace_back(new Client(m_port));
  slow.emplace_back(new Client(m_port));
  ASSERT_TRUE(slow[0]->send("GET /slow HTTP/1.1\r\n"));
  ASSERT_TRUE(slow[1]->send("POST /slow HTTP/1.1\r\nContent-Length: 100\r\n\r\n"));
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    for (int i = 0; i < 100 && trickling; ++i) {
      for (int k = 0; k < 2; ++k) slow[k]->send("x");
      usleep(50 * 1000);
    }
  });
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(slow[k]->response().substr(0, 4), "408 ") << k;
    EXPECT_TRUE(slow[k]->closedByServer()) << k;
  }
  trickling = false;
  trickle.join();
  // A connection that sends nothing at all gets the same answer.
  Client silent(m_port);
  EXPECT_EQ(silent.response().substr(0, 4), "408 ");
  EXPECT_TRUE(silent.closedByServer());
  EXPECT_TRUE(waitFor([&] { return m_connections == 1; }));
  Client next(m_port);
  ASSERT_TRUE(next.send("GET /next HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(next.response(), "200 GET /next ");
}

TEST_F(HttpServerLive, AFullServerDropsItsSlowestRequestForANewConnection) {
  HttpServerLimits limits;
  limits.maxConnections = 2;
  limits.requestTimeoutMs = 5000;
  start(limits);
  Client older(m_port);
  ASSERT_TRUE(older.send("GET /older HTT"));
  usleep(100 * 1000);
  Client younger(m_port);
  ASSERT_TRUE(younger.send("GET /younger HTT"));
  ASSERT_TRUE(waitFor([&] { return m_connections == 2; }));
  // Both have waited more than a tenth of the deadline; the older one goes.
  usleep(700 * 1000);
  Client next(m_port);
  ASSERT_TRUE(next.send("GET /next HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(next.response(), "200 GET /next ");
  EXPECT_EQ(older.response().substr(0, 4), "408 ");
  EXPECT_TRUE(older.closedByServer());
  ASSERT_TRUE(younger.send("P/1.1\r\n\r\n"));
  EXPECT_EQ(younger.response(), "200 GET /younger ");
}

TEST_F(HttpServerLive, OneAddressHoldsAtMostItsShareOfConnections) {
  HttpServerLimits limits;
  limits.maxConnectionsPerAddress = 2;
  start(limits);
  std::unique_ptr<Client> first(new Client(m_port, "127.0.0.1"));
  Client second(m_port, "127.0.0.1");
  ASSERT_TRUE(waitFor([&] { return m_connections == 2; }));
  {
    Client third(m_port, "127.0.0.1");
    EXPECT_EQ(third.response().substr(0, 4), "503 ");
    EXPECT_TRUE(third.closedByServer());
  }
  Client other(m_port, "127.0.0.2");
  ASSERT_TRUE(other.send("GET /other HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(other.response(), "200 GET /other ");
  // A closed connection gives its share back.
  first.reset();
  ASSERT_TRUE(waitFor([&] { return m_connections == 2; }));
  Client again(m_port, "127.0.0.1");
  ASSERT_TRUE(again.send("GET /again HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(again.response(), "200 GET /again ");
}

TEST_F(HttpServerLive, PipeliningWithoutReadingHoldsOnlyBoundedBuffers) {
  HttpServerLimits limits;
  limits.maxHeaderBytes = 256;
  limits.maxBodyBytes = 1024;
  start(limits);
  Client client(m_port);
  // 2,500 requests for 16 KiB each (40 MiB of answers) sent before reading any answer.
  const int count = 2500;
  std::thread writer([&] {
    const std::string request = "GET /big HTTP/1.1\r\n\r\n";
    std::string all;
    for (int i = 0; i < count; ++i) all += request;
    size_t sent = 0;
    while (sent < all.size()) {
      const ssize_t n = ::send(client.fd(), all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  });
  usleep(300 * 1000);  // lets the server run ahead of the reader, if it would
  int answered = 0;
  while (answered < count && client.response() == "200 " + std::string(16 * 1024, 'b')) ++answered;
  writer.join();
  EXPECT_EQ(answered, count);
  // One request's input, the output window and the reply that crossed it.
  EXPECT_LE(m_maxBuffered.load(), 256 + 4 + 1024 + 256 * 1024 + 17 * 1024);

  // A head that fills the input without ending is refused, not waited on.
  Client full(m_port);
  ASSERT_TRUE(full.send("GET / HTTP/1.1\r\nX-Pad: " + std::string(1100, 'a')));
  EXPECT_EQ(full.response().substr(0, 4), "431 ");
}

}  // namespace
}  // namespace server
}  // namespace gt
