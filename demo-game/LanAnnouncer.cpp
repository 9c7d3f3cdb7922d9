#include "demo-game/LanAnnouncer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kLoopbackBroadcast[] = "127.255.255.255";

sockaddr_in addressOf(const char* ip, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &address.sin_addr);
  return address;
}

}  // namespace

LanAnnouncer::LanAnnouncer(QObject* parent) : QObject(parent) {
  m_timer.setInterval(INTERVAL_MS);
  connect(&m_timer, &QTimer::timeout, this, &LanAnnouncer::_send);
}

LanAnnouncer::~LanAnnouncer() {
  stop();
}

QByteArray LanAnnouncer::announcement(const QString& motd, int port) {
  // Motd "My World" with port 25565 gives "[MOTD]My World[/MOTD][AD]25565[/AD]"; the motd goes in
  // unchanged.
  return "[MOTD]" + motd.toUtf8() + "[/MOTD][AD]" + QByteArray::number(port) + "[/AD]";
}

void LanAnnouncer::start(const QString& motd, int port) {
  // Closing any earlier socket first lets a second start replace the announcement without keeping
  // the old descriptor open.
  stop();
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_socket < 0) return;
  // A TTL of 0 with loop set to 1 keeps multicast on this host while still delivering it to local
  // listeners.
  const unsigned char ttl = 0;
  const unsigned char loop = 1;
  const int on = 1;
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose the source port.
  const sockaddr_in source = addressOf("127.0.0.1", 0);
  if (setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
      setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      bind(m_socket, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
      setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0) {
    // Without these the datagram could reach the network: announce nothing.
    ::close(m_socket);
    m_socket = -1;
    return;
  }
  // The loopback interface takes the group only when somebody there joined it.
  ip_mreq membership{};
  inet_pton(AF_INET, GROUP, &membership.imr_multiaddr);
  membership.imr_interface = loopback;
  // The result is not checked; the broadcast copy is sent either way.
  setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
  m_datagram = announcement(motd, port);
  m_timer.start();
  _send();
}

void LanAnnouncer::stop() {
  m_timer.stop();
  if (m_socket >= 0) ::close(m_socket);
  m_socket = -1;
}

void LanAnnouncer::_send() {
  if (m_socket < 0) return;
  // Two datagrams go out each period, one per destination; a failed send waits for the next tick.
  for (const char* ip : {GROUP, kLoopbackBroadcast}) {
    const sockaddr_in to = addressOf(ip, GROUP_PORT);
    if (sendto(m_socket, m_datagram.constData(), m_datagram.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      // Nothing to do: the next period tries again.
    }
  }
}
