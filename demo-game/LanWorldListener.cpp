#include "demo-game/LanWorldListener.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace {

// Datagrams read in one go; more wait for the next turn of the event loop.
constexpr int kMaxDatagramsPerRead = 64;
const char kGroup[] = "224.0.2.60";

}  // namespace

LanWorldListener::LanWorldListener(QObject* parent)
    : QObject(parent), m_socket(new QUdpSocket(this)) {
  m_clock.start();
  if (!m_socket->bind(QHostAddress::AnyIPv4, PORT,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
    return;
  }
#ifdef IP_MULTICAST_ALL
  const int off = 0;
  setsockopt(static_cast<int>(m_socket->socketDescriptor()), IPPROTO_IP, IP_MULTICAST_ALL, &off,
             sizeof off);
#endif
  const QHostAddress group(QString::fromLatin1(kGroup));
  if (!m_socket->joinMulticastGroup(group)) {
    // No route for multicast (a machine without a LAN): the loopback interface.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
      if (interface.flags() & QNetworkInterface::IsLoopBack) {
        m_socket->joinMulticastGroup(group, interface);
        break;
      }
    }
  }
  m_listening = true;
  connect(m_socket, &QUdpSocket::readyRead, this, &LanWorldListener::_read);
  m_expiryTimer.setInterval(1000);
  connect(&m_expiryTimer, &QTimer::timeout, this, &LanWorldListener::_expire);
  m_expiryTimer.start();
}

LanWorldListener::~LanWorldListener() = default;

void LanWorldListener::_read() {
  bool listChanged = false;
  for (int i = 0; i < kMaxDatagramsPerRead && m_socket->hasPendingDatagrams(); ++i) {
    const QNetworkDatagram datagram =
        m_socket->receiveDatagram(LanWorldList::MAX_DATAGRAM_BYTES + 1);
    bool ok = false;
    const QHostAddress sender(datagram.senderAddress().toIPv4Address(&ok));
    if (!ok) continue;
    listChanged =
        m_list.heard(datagram.data(), sender.toString(), m_clock.elapsed()) || listChanged;
  }
  // What is left is read at the next turn, not in a loop that never yields.
  if (m_socket->hasPendingDatagrams())
    QMetaObject::invokeMethod(this, &LanWorldListener::_read, Qt::QueuedConnection);
  if (listChanged) emit changed();
}

void LanWorldListener::_expire() {
  if (m_list.expire(m_clock.elapsed())) emit changed();
}
