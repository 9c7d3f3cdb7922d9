#include "webtask/forward/guest/GuestForwardChannel.h"

#include "core/util/Timer.h"
#include "net/socket/IpAddress.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"
#include "net/socket/TcpSocketConnector.h"
#include "webtask/forward/ForwardTarget.h"

using gt::core::Array;
using gt::core::Binary;
using gt::core::String;
using gt::core::Timer;
using gt::net::IpAddress;
using gt::net::Socket;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using gt::net::TcpSocketChannel;
using gt::net::TcpSocketConnector;

namespace webtask {

GuestForwardChannel::GuestForwardChannel(Socket* accepted, SocketEventSelector* selector,
                                         const String& target, Array<TcpSocketChannel*>* lingering)
    : TcpSocketChannel(accepted, selector), m_lingering(lingering) {
  if (!isValid()) return;
  const String host = ForwardTarget::host(target);
  const int port = ForwardTarget::port(target);
  Array<IpAddress> candidates;
  if (IpAddress::isDottedQuad(host)) {
    candidates.append(IpAddress(host));
  } else {
    candidates = IpAddress::resolveAll(host);
  }
  Socket socket;
  if (port > 0 && port <= 65535) {
    Timer deadline(CONNECT_DEADLINE);
    for (const IpAddress& ip : candidates) {
      if (deadline.isExpired()) break;
      const int left = deadline.remaining();
      if (_connect(SocketAddress(ip, static_cast<uint16_t>(port)),
                   left < ATTEMPT_TIMEOUT ? left : ATTEMPT_TIMEOUT, &socket)) {
        break;
      }
    }
  }
  if (!socket.isValid()) {
    abort();
    return;
  }
  socket.setNoDelay(true);
  m_peer = new TcpSocketChannel(&socket, selector);
  TcpSocketChannel* peer = m_peer;
  peer->onReceived = [this](Binary& data) { TcpSocketChannel::send(data); };
  onReceived = [peer](Binary& data) { peer->send(data); };
  peer->onSent = [this](int bytes) { allowReceive(bytes); };
  onSent = [peer](int bytes) { peer->allowReceive(bytes); };
  peer->onClosed = [this]() { closeAfterSend(); };
  onClosed = [peer]() { peer->closeAfterSend(); };
  // An end of stream on one side ends the other's sending only: the game may finish its request
  // and still read the answer.
  setHalfClose(true);
  peer->setHalfClose(true);
  onReadEnded = [peer]() { peer->shutdownAfterSend(); };
  peer->onReadEnded = [this]() { shutdownAfterSend(); };
  // Large reads: one call per 64 KiB of a download rather than eight. The read buffer is shared
  // by the thread's channels, so idle connections keep none.
  setReadChunk(READ_CHUNK);
  peer->setReadChunk(READ_CHUNK);
  allowReceive(WINDOW);
  peer->allowReceive(WINDOW);
}

GuestForwardChannel::~GuestForwardChannel() {
  if (!m_peer) return;
  // The callbacks point at this object; the peer must not call them any more.
  m_peer->onReceived = nullptr;
  m_peer->onSent = nullptr;
  m_peer->onClosed = nullptr;
  m_peer->onReadEnded = nullptr;
  if (m_lingering && m_peer->isValid() && m_peer->unsentBytes() > 0) {
    m_lingering->append(m_peer);
  } else {
    delete m_peer;
  }
  m_peer = nullptr;
}

bool GuestForwardChannel::_connect(const SocketAddress& address, int timeoutMs, Socket* socket) {
  SocketEventSelector selector(1000);
  TcpSocketConnector connector(&selector);
  connector.connect(
      address,
      [socket](Socket* connected) {
        if (connected) socket->swap(*connected);
      },
      timeoutMs);
  while (connector.isConnecting()) selector.select(10);
  return socket->isValid();
}

}  // namespace webtask
