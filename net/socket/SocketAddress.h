#pragma once
// An IPv4 endpoint: an IpAddress and a 16-bit port, both in host order; a plain value type.
// The default {0.0.0.0, 0} is also what every unknown-address result returns.

#include <cstdint>
#include <functional>

#include "core/lang/String.h"
#include "net/socket/IpAddress.h"

struct sockaddr_in;

namespace gt {
namespace net {

class SocketAddress {
 public:
  SocketAddress() : m_port(0) {}
  // Only the low 16 bits of port are kept.
  SocketAddress(const IpAddress& ip, int port) : m_ip(ip), m_port(static_cast<uint16_t>(port)) {}

  const IpAddress& ip() const { return m_ip; }
  int port() const { return m_port; }
  void setIp(const IpAddress& ip) { m_ip = ip; }
  void setPort(int port) { m_port = static_cast<uint16_t>(port); }

  // "a.b.c.d:port".
  core::String toString() const;

  // Conversions to and from the socket library's network-order form.
  void toSockaddr(sockaddr_in* out) const;
  static SocketAddress fromSockaddr(const sockaddr_in& in);

  bool operator==(const SocketAddress& other) const {
    return m_ip == other.m_ip && m_port == other.m_port;
  }
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }
  bool operator<(const SocketAddress& other) const {
    return m_ip < other.m_ip || (m_ip == other.m_ip && m_port < other.m_port);
  }

 private:
  IpAddress m_ip;
  uint16_t m_port;
};

}  // namespace net
}  // namespace gt

template <>
struct std::hash<gt::net::SocketAddress> {
  size_t operator()(const gt::net::SocketAddress& a) const noexcept {
    return std::hash<uint64_t>()((static_cast<uint64_t>(a.ip().value()) << 16) |
                                 static_cast<uint64_t>(a.port()));
  }
};
