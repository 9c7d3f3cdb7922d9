/*
 * Sends each announcement twice, to a multicast group and to the loopback broadcast address, from
 * a UDP socket bound to a loopback source so the copies stay on this machine. open() builds the
 * socket and replaces the previous one only when every required option succeeds. send() counts as
 * sent when either copy went out whole.
 */
#include "webtask/forward/guest/GuestLanAnnouncer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/socket/SocketAddress.h"

using gt::core::Binary;
using gt::core::String;
using gt::net::IpAddress;
using gt::net::Socket;
using gt::net::SocketAddress;

namespace webtask {

const char16_t* const GuestLanAnnouncer::GROUP = u"224.0.2.60";
const char16_t* const GuestLanAnnouncer::LOOPBACK_BROADCAST = u"127.255.255.255";

namespace {

in_addr toInAddr(const IpAddress& address) {
  in_addr out{};
  // IpAddress values are in host order, while in_addr needs network order.
  out.s_addr = htonl(address.value());
  return out;
}

}  // namespace

bool GuestLanAnnouncer::open(const IpAddress& source) {
  close();
  if (!isLoopback(source)) return false;
  // The socket is built in a local and swapped into m_socket only on success, so a failed open
  // leaves the announcer closed.
  Socket socket(Socket::KIND_UDP);
  if (!socket.isValid() || !socket.setBlocking(false)) return false;
  const int fd = socket.handle();
  // A multicast TTL of 0 keeps the datagrams from leaving the host, and a loop value of 1 delivers
  // them to listeners on it.
  const unsigned char ttl = 0;
  const unsigned char loop = 1;
  const int on = 1;
  const in_addr interfaceAddress = toInAddr(source);
  // The source address and the sending interface are what keep the datagrams on this machine:
  // without either, nothing is sent.
  if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      !socket.bind(SocketAddress(source, 0)) ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof interfaceAddress) !=
          0) {
    return false;
  }
  // Without the membership the group copy is dropped on arrival; the broadcast copy still goes.
  ip_mreq membership{};
  membership.imr_multiaddr = toInAddr(IpAddress(String(GROUP)));
  membership.imr_interface = interfaceAddress;
  setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
  m_socket.swap(socket);
  return true;
}

void GuestLanAnnouncer::close() {
  m_socket.close();
}

bool GuestLanAnnouncer::send(const Binary& datagram) {
  if (!m_socket.isValid() || datagram.isEmpty()) return false;
  const int length = datagram.length();
  const bool toGroup =
      m_socket.sendTo(datagram, 0, length, SocketAddress(IpAddress(String(GROUP)), PORT)) == length;
  const bool toBroadcast =
      m_socket.sendTo(datagram, 0, length,
                      SocketAddress(IpAddress(String(LOOPBACK_BROADCAST)), PORT)) == length;
  return toGroup || toBroadcast;
}

}  // namespace webtask
