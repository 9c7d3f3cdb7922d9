#pragma once
// A small HTTP server for tests, on a loopback port of its own: it reads requests with the
// project's capsulator and answers each with bytes a script chooses, whole or split into
// pieces, slowly, not at all, or followed by a close. One thread per connection; every wait
// is bounded and the destructor stops everything.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/io/StreamBuffer.h"
#include "net/http/HttpCapsulator.h"
#include "net/http/HttpRequest.h"

namespace testing_http {

struct Reply {
  std::string bytes;
  int piece = 0;        // > 0: send this many bytes at a time
  int pauseMs = 0;      // pause before each piece (and before a whole reply)
  bool close = false;   // close the connection after the reply
  bool silent = false;  // send nothing; keep the connection open until the client goes
};

// A plain response with a length body; extra is inserted as header lines ("Name: v\r\n").
inline std::string response(int code, const std::string& reason, const std::string& body,
                            const std::string& extra = std::string()) {
  return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct SeenRequest {
  gt::net::HttpRequest request;
  int connection;  // 0-based index of the accepted connection
};

class ScriptedHttpServer {
 public:
  using Script = std::function<Reply(const gt::net::HttpRequest&, int connection)>;

  explicit ScriptedHttpServer(Script script) : m_script(std::move(script)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(m_listen);
      m_listen = -1;
      return;
    }
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread([this]() { _acceptLoop(); });
  }

  ~ScriptedHttpServer() {
    m_stop = true;
    if (m_acceptor.joinable()) m_acceptor.join();
    for (std::thread& t : m_connections) t.join();
    if (m_listen >= 0) ::close(m_listen);
  }

  int port() const { return m_port; }
  std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::string url(const std::string& path = "/") const { return "http://" + host() + path; }
  int connections() const { return m_accepted.load(); }
  // After every reply that closes the connection: pattern sent again and again, repeat times (a
  // body too large to build whole). Set before the client asks.
  void setTail(const std::string& pattern, long long repeat) {
    std::lock_guard<std::mutex> guard(m_scriptLock);
    m_tail = pattern;
    m_tailRepeat = repeat;
  }
  // Bytes of replies sent so far, on every connection.
  long long bytesSent() const { return m_sent.load(); }
  std::vector<SeenRequest> requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
  }
  int requestCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_requests.size());
  }

 private:
  void _acceptLoop() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int index = m_accepted.fetch_add(1);
      m_connections.emplace_back([this, fd, index]() { _serve(fd, index); });
    }
  }

  // Waits for the socket to become readable; false when stopping.
  bool _readable(int fd) {
    while (!m_stop) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 20);
      if (r > 0) return true;
    }
    return false;
  }

  static bool _sendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
      ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  void _pause(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stop && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  void _serve(int fd, int index) {
    gt::core::StreamBuffer sb(INT_MAX, 10240);
    gt::net::HttpCapsulator cap(&sb);
    char buf[16384];
    for (;;) {
      gt::net::HttpRequest req;
      // Request line and headers, then a body of exactly Content-Length bytes.
      bool haveLine = false, haveHeaders = false;
      int bodyLength = 0;
      for (;;) {
        if (!haveLine && cap.readRequestLine(&req.method, &req.uri, &req.version)) haveLine = true;
        if (haveLine && !haveHeaders && cap.readHeaders(&req.headers)) {
          haveHeaders = true;
          bodyLength = req.headers.get(u"Content-Length").toInt();
        }
        if (haveHeaders && sb.available() >= bodyLength) break;
        if (!_readable(fd)) return _close(fd);
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return _close(fd);
        sb.write(buf, static_cast<int>(n));
      }
      if (bodyLength > 0) sb.read(req.content, bodyLength);
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back({req, index});
      }
      Reply reply;
      std::string tail;
      long long tailRepeat = 0;
      {
        // Scripts may keep state: one call at a time, whatever the connection.
        std::lock_guard<std::mutex> guard(m_scriptLock);
        reply = m_script(req, index);
        tail = m_tail;
        tailRepeat = m_tailRepeat;
      }
      if (reply.silent) {
        while (_readable(fd)) {
          if (::recv(fd, buf, sizeof(buf), 0) <= 0) break;
        }
        return _close(fd);
      }
      size_t step = reply.piece > 0 ? static_cast<size_t>(reply.piece) : reply.bytes.size();
      if (step == 0) step = 1;
      for (size_t pos = 0; pos < reply.bytes.size(); pos += step) {
        if (reply.pauseMs > 0) _pause(reply.pauseMs);
        size_t n = std::min(step, reply.bytes.size() - pos);
        if (m_stop || !_sendAll(fd, reply.bytes.data() + pos, n)) return _close(fd);
        m_sent += static_cast<long long>(n);
      }
      for (long long i = 0; reply.close && i < tailRepeat; ++i) {
        if (m_stop || !_sendAll(fd, tail.data(), tail.size())) return _close(fd);
        m_sent += static_cast<long long>(tail.size());
      }
      if (reply.close) return _close(fd);
    }
  }

  static void _close(int fd) {
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  Script m_script;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_accepted{0};
  std::atomic<long long> m_sent{0};
  std::string m_tail;  // guarded by m_scriptLock, like the script
  long long m_tailRepeat = 0;
  std::thread m_acceptor;
  std::vector<std::thread> m_connections;  // touched by the acceptor thread only, until joined
  std::mutex m_scriptLock;
  mutable std::mutex m_lock;
  std::vector<SeenRequest> m_requests;
};

// A loopback port with nobody listening on it.
inline int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace testing_http
