#include "webtask/forward/guest/GuestForward.h"

#include "core/lang/Assert.h"
#include "core/lang/DescriptorLimit.h"
#include "net/channel/TcpSocketChannelServer.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"
#include "webtask/forward/guest/GuestForwardChannel.h"

using gt::core::String;
using gt::core::Thread;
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
    for (int i = m_lingering.count() - 1; i >= 0; --i) {
      if (m_lingering[i]->isValid()) continue;
      delete m_lingering[i];
      m_lingering.removeAt(i);
    }
    m_socketCount.store(m_selector->count());
  }
}

void GuestForward::close() {
  if (!m_listener) return;
  m_thread.stop(-1);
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
