#include "demo-game/LanAnnouncer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LanAnnouncer::LanAnnouncer(QObject* parent) : QObject(parent) {
  m_timer.setInterval(INTERVAL_MS);
  connect(&m_timer, &QTimer::timeout, this, &LanAnnouncer::_send);
}

LanAnnouncer::~LanAnnouncer() {
  stop();
}

QByteArray LanAnnouncer::announcement(const QString& motd, int port) {
  return "[MOTD]" + motd.toUtf8() + "[/MOTD][AD]" + QByteArray::number(port) + "[/AD]";
}

void LanAnnouncer::start(const QString& motd, int port) {
  stop();
  m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_socket < 0) return;
  const unsigned char ttl = 0;  // this host only
  const unsigned char loop = 1;
  if (setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
      setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
    // Without a TTL of 0 the datagram could reach the network: announce nothing.
    ::close(m_socket);
    m_socket = -1;
    return;
  }
  m_datagram = announcement(motd, port);
  m_loopbackOnly = false;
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
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(GROUP_PORT);
  inet_pton(AF_INET, GROUP, &group.sin_addr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (sendto(m_socket, m_datagram.constData(), m_datagram.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&group), sizeof group) >= 0 ||
        m_loopbackOnly) {
      return;
    }
    // No route for multicast (a machine without a default route): the loopback interface.
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    if (setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback) != 0) return;
    m_loopbackOnly = true;
  }
}
