#pragma once
// Helpers shared by the socket and channel tests: bounded selector loops and connected
// loopback socket pairs.

#include <sys/resource.h>

#include <functional>

#include "core/util/Clock.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"

namespace nettest {

using gt::net::IpAddress;
using gt::net::Socket;
using gt::net::SocketAddress;

inline SocketAddress loopback(int port = 0) {
  return SocketAddress(IpAddress(0x7f000001u), port);
}

// Turns the selector until done() holds or timeoutMs passes; returns done().
inline bool runUntil(gt::net::SocketEventSelector& selector, const std::function<bool()>& done,
                     int timeoutMs = 5000) {
  long long end = gt::core::Clock::millis() + timeoutMs;
  while (!done()) {
    if (gt::core::Clock::millis() >= end) return false;
    selector.select(5);
  }
  return true;
}

// Turns the selector for about ms milliseconds.
inline void runFor(gt::net::SocketEventSelector& selector, int ms) {
  long long end = gt::core::Clock::millis() + ms;
  while (gt::core::Clock::millis() < end) selector.select(5);
}

// A listening blocking socket on a free loopback port.
inline bool listenOnLoopback(Socket* listener) {
  Socket s(Socket::KIND_TCP);
  if (!s.bind(loopback()) || !s.listen()) return false;
  listener->swap(s);
  return true;
}

// A connected pair of blocking loopback TCP sockets; receives on both time out after 5 s so a
// test that waits for bytes that never come fails instead of hanging.
inline bool tcpPair(Socket* client, Socket* server) {
  Socket listener;
  if (!listenOnLoopback(&listener)) return false;
  Socket c(Socket::KIND_TCP);
  if (!c.connect(listener.localAddress())) return false;
  Socket s;
  if (!listener.accept(&s)) return false;
  c.setReceiveTimeout(5000);
  s.setReceiveTimeout(5000);
  c.setSendTimeout(5000);
  s.setSendTimeout(5000);
  client->swap(c);
  server->swap(s);
  return true;
}

// Raises the soft descriptor limit towards want (never above the hard limit); returns the
// soft limit in force afterwards.
inline long long raiseFileLimit(long long want) {
  rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return -1;
  if (rl.rlim_cur == RLIM_INFINITY || static_cast<long long>(rl.rlim_cur) >= want) return want;
  rlim_t target = static_cast<rlim_t>(want);
  if (rl.rlim_max != RLIM_INFINITY && target > rl.rlim_max) target = rl.rlim_max;
  rl.rlim_cur = target;
  setrlimit(RLIMIT_NOFILE, &rl);
  getrlimit(RLIMIT_NOFILE, &rl);
  return static_cast<long long>(rl.rlim_cur);
}

}  // namespace nettest
