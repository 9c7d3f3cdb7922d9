/*
 * Builds a UDP socket with 65536-byte send and receive buffers, binds it, and wraps it in a
 * channel that this object owns and deletes. A failed bind still yields a channel, an invalid one.
 * Only a failed switch to non-blocking leaves the channel null.
 */
#include "net/channel/UdpSocketChannelServer.h"

namespace gt {
namespace net {

UdpSocketChannelServer::UdpSocketChannelServer(SocketEventSelector* selector,
                                               const SocketAddress& bindAddress)
    : m_channel(nullptr) {
  Socket socket(Socket::KIND_UDP);
  socket.setSendBufferSize(65536);
  socket.setReceiveBufferSize(65536);
  if (!socket.setBlocking(false)) return;
  if (socket.bind(bindAddress)) {
    m_channel = new UdpSocketChannel(&socket, selector);
  } else {
    Socket none(Socket::KIND_NONE);
    m_channel = new UdpSocketChannel(&none, selector);
  }
}

UdpSocketChannelServer::~UdpSocketChannelServer() {
  delete m_channel;
}

SocketAddress UdpSocketChannelServer::localAddress() const {
  return isValid() ? m_channel->localAddress() : SocketAddress();
}

}  // namespace net
}  // namespace gt
