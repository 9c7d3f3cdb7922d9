/*
 * Converts endpoints between host-order fields and the network-order sockaddr_in, and formats them
 * as text.
 */
#include "net/socket/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace gt {
namespace net {

using core::String;

String SocketAddress::toString() const {
  String text = m_ip.toString();
  text += u':';
  text += String::valueOf(static_cast<int>(m_port));
  return text;
}

void SocketAddress::toSockaddr(sockaddr_in* out) const {
  std::memset(out, 0, sizeof(*out));
  out->sin_family = AF_INET;
  // htonl and htons give network order here, and fromSockaddr reverses both, so a round trip keeps
  // every value.
  out->sin_addr.s_addr = htonl(m_ip.value());
  out->sin_port = htons(m_port);
}

SocketAddress SocketAddress::fromSockaddr(const sockaddr_in& in) {
  return SocketAddress(IpAddress(ntohl(in.sin_addr.s_addr)), ntohs(in.sin_port));
}

}  // namespace net
}  // namespace gt
