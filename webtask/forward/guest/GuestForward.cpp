/*
 * Runs a TCP relay for a guest on its own thread. open() starts a listener whose factory wraps
 * each accepted socket in a GuestForwardChannel. _loop() turns the selector, frees lingering
 * tunnel connections once they close and publishes the socket count. Announcements pass from the
 * owner thread to the loop through a mutex-guarded datagram and a change number. The loop compares
 * that number with the one it last sent, so a change goes out at once and an unchanged
 * announcement repeats on the timer.
 */
#include "webtask/forward/guest/GuestForward.h"

#include "core/lang/Assert.h"
#include "core/lang/DescriptorLimit.h"
#include "net/channel/TcpSocketChannelServer.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"
#include "webtask/forward/guest/GuestForwardChannel.h"
#include "webtask/forward/guest/LanAnnouncement.h"

using gt::core::Binary;
using gt::core::String;
using gt::core::Thread;
using gt::net::IpAddress;
using gt::net::Socket;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using gt::net::TcpSocketChannel;
using gt::net::TcpSocketChannelServer;

namespace webtask {

GuestForward::GuestForward() : m_selector(new SocketEventSelector(1000)) {
  // Each relayed connection of the guest's game costs two descriptors.
  gt::core::DescriptorLimit::raise();
}

GuestForward::~GuestForward() {
  close();
  delete m_selector;
}

bool GuestForward::open(const SocketAddress& listenAddress, const String& target) {
  if (m_listener) return false;
  m_listener = new TcpSocketChannelServer(m_selector, listenAddress, MAX_CHANNELS);
  if (!m_listener->isValid()) return false;
  SocketEventSelector* selector = m_selector;
  // The factory captures the selector and the lingering list rather than this object, so each
  // channel reaches both directly; both outlive the channels, which close() deletes.
  gt::core::Array<TcpSocketChannel*>* lingering = &m_lingering;
  m_listener->factory = [selector, target, lingering](Socket* socket) -> TcpSocketChannel* {
    socket->setNoDelay(true);
    return new GuestForwardChannel(socket, selector, target, lingering);
  };
  m_thread.stop(-1);
  GT_ASSERT(m_thread.run([this]() { _loop(); }));
  return true;
}

void GuestForward::_loop() {
  while (m_thread.getState() == Thread::State::RUNNING) {
    m_selector->select(100);
    // Walking backwards keeps removeAt(i) from shifting entries not yet visited.
    for (int i = m_lingering.count() - 1; i >= 0; --i) {
      if (m_lingering[i]->isValid()) continue;
      delete m_lingering[i];
      m_lingering.removeAt(i);
    }
    m_socketCount.store(m_selector->count());
    _announce();
  }
}

bool GuestForward::announce(const String& caption) {
  if (!m_listener) return false;
  const SocketAddress listening = m_listener->localAddress();
  IpAddress source = listening.ip();
  // A listener on the wildcard address is announced from 127.0.0.1.
  if (source == IpAddress()) source = IpAddress(String(u"127.0.0.1"));
  // The game joins the sender's address: only a relay reachable at a loopback address of its
  // own can be announced, and a listener that failed has no port.
  if (!GuestLanAnnouncer::isLoopback(source) || listening.port() == 0) return false;
  const Binary datagram = LanAnnouncement::text(caption, listening.port()).toUtf8();
  std::lock_guard<std::mutex> lock(m_announcementLock);
  // Setting the same caption again keeps the number, so the loop neither resends early nor reopens
  // its socket.
  if (datagram == m_announcement && source == m_announcementSource) return true;
  m_announcement = datagram;
  m_announcementSource = source;
  ++m_announcementNumber;
  return true;
}

void GuestForward::stopAnnouncing() {
  std::lock_guard<std::mutex> lock(m_announcementLock);
  if (m_announcement.isEmpty()) return;
  m_announcement = Binary();
  // Bumping the number makes the loop see a change and close its socket on its next turn.
  ++m_announcementNumber;
}

bool GuestForward::isAnnouncing() const {
  std::lock_guard<std::mutex> lock(m_announcementLock);
  return !m_announcement.isEmpty();
}

void GuestForward::_announce() {
  Binary datagram;
  IpAddress source;
  bool changed;
  {
    std::lock_guard<std::mutex> lock(m_announcementLock);
    changed = m_announcementNumber != m_sentAnnouncementNumber;
    // Most turns of the relay's loop find nothing due, and copy nothing.
    if (!changed && (m_announcement.isEmpty() || !m_announcementTimer.isExpired())) return;
    m_sentAnnouncementNumber = m_announcementNumber;
    datagram = m_announcement;
    source = m_announcementSource;
  }
  // An empty datagram here means announcing was stopped.
  if (datagram.isEmpty()) {
    m_announcer.close();
    return;
  }
  m_announcementTimer.restart(GuestLanAnnouncer::INTERVAL_MS);
  // A changed caption or source reopens the socket, so it is bound to the current source.
  if (changed) m_announcer.close();
  // A socket that cannot be made now is tried again at the next period.
  if (m_announcer.isOpen() || m_announcer.open(source)) m_announcer.send(datagram);
}

void GuestForward::close() {
  stopAnnouncing();
  if (!m_listener) return;
  // The loop thread is stopped before the announcer, listener and lingering connections go,
  // because it uses all of them.
  m_thread.stop(-1);
  m_announcer.close();
  delete m_listener;
  m_listener = nullptr;
  for (TcpSocketChannel* channel : m_lingering) delete channel;
  m_lingering.clear();
  m_socketCount.store(0);
}

SocketAddress GuestForward::localAddress() const {
  return m_listener ? m_listener->localAddress() : SocketAddress();
}

}  // namespace webtask
