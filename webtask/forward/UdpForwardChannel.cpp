/*
 * Relays one peer's datagrams between the tunnel and a local target through a socket on a free
 * local port. send() writes tunnel data to the target, and the receive callback hands the target's
 * answers to the socket logic, tagged with the flow's cid and origin.
 */
#include "webtask/forward/UdpForwardChannel.h"

#include "core/lang/Assert.h"
#include "net/channel/UdpSocketChannel.h"
#include "net/channel/UdpSocketChannelServer.h"
#include "webtask/forward/IUdpSocketLogic.h"

using gt::core::Binary;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using gt::net::UdpSocketChannel;
using gt::net::UdpSocketChannelServer;

namespace webtask {

UdpForwardChannel::UdpForwardChannel(SocketEventSelector* selector, IUdpSocketLogic* socketLogic,
                                     long long cid, const SocketAddress& target,
                                     const SocketAddress& origin, int idleTimeout)
    : m_socketLogic(socketLogic),
      m_cid(cid),
      m_target(target),
      m_origin(origin),
      m_startTime(gt::core::DateTime::now()) {
  GT_ASSERT(m_socketLogic);
  // SocketAddress() as the bind address lets the system choose the port that localAddress() later
  // reports.
  m_server.reset(new UdpSocketChannelServer(selector, SocketAddress()));
  UdpSocketChannel* channel = m_server->channel();
  // When binding failed no callback is installed, so nothing from the target is ever forwarded and
  // isAlive() reports the server's state.
  if (!channel || !channel->isValid()) return;
  channel->setIdleTimeout(idleTimeout);
  channel->allowReceive(RECEIVE_ALLOWANCE);
  channel->onReceived = [this, channel](Binary& data, const SocketAddress&) {
    // The allowance is given back at once: reading never stops while the flow lives.
    channel->allowReceive(data.length());
    m_socketLogic->send(m_cid, data, m_origin);
    m_bytesFromLocal += data.length();
  };
}

UdpForwardChannel::~UdpForwardChannel() = default;

void UdpForwardChannel::send(const Binary& data) {
  UdpSocketChannel* channel = m_server->channel();
  // Only datagrams the channel accepted are counted; a refused one leaves bytesToLocal unchanged.
  if (!channel || !channel->sendTo(data, m_target)) return;
  m_bytesToLocal += data.length();
}

bool UdpForwardChannel::isAlive() const {
  return m_server->isValid();
}

SocketAddress UdpForwardChannel::localAddress() const {
  return m_server->localAddress();
}

}  // namespace webtask
