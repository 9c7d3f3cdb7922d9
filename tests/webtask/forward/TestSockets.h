#pragma once
// Plain blocking loopback sockets for the tests' own ends (the scripted tunnel server, games,
// remote peers), kept independent of the library under test. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace testsock {

inline long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline sockaddr_in makeAddress(const char* ip, int port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &address.sin_addr);
  return address;
}

// A listening TCP socket on ip:0 (or the given port); -1 on failure. *port receives the port.
inline int listenTcp(const char* ip, int* port, int backlog = 64) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address = makeAddress(ip, *port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

// Waits up to timeoutMs for fd to become readable (or writable).
inline bool waitFd(int fd, bool write, int timeoutMs) {
  pollfd item{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  return ::poll(&item, 1, timeoutMs) > 0;
}

// Accepts one connection within timeoutMs; -1 when none came. *from receives the peer address.
inline int acceptTcp(int listener, int timeoutMs, sockaddr_in* from = nullptr) {
  if (!waitFd(listener, false, timeoutMs)) return -1;
  sockaddr_in address;
  socklen_t length = sizeof(address);
  int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (fd >= 0 && from) *from = address;
  return fd;
}

inline int connectTcp(const char* ip, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = makeAddress(ip, port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

inline bool writeAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

inline bool writeAll(int fd, const std::string& bytes) {
  return writeAll(fd, bytes.data(), bytes.size());
}

// Reads exactly size bytes within timeoutMs; false on end of stream, error or time-out.
inline bool readExact(int fd, void* data, size_t size, int timeoutMs) {
  char* bytes = static_cast<char*>(data);
  const long long deadline = nowMs() + timeoutMs;
  while (size > 0) {
    const long long left = deadline - nowMs();
    if (left <= 0 || !waitFd(fd, false, static_cast<int>(left))) return false;
    ssize_t got = ::recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Reads until end of stream (true) or time-out / error (false), appending to *out.
inline bool readToEnd(int fd, std::string* out, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  char buffer[65536];
  while (true) {
    const long long left = deadline - nowMs();
    if (left <= 0 || !waitFd(fd, false, static_cast<int>(left))) return false;
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out->append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace testsock
