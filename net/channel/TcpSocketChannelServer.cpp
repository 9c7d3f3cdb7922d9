/*
 * Hands each accepted socket to the owner's factory and owns the channels it returns, up to the
 * maximum count. Invalid channels stay listed until a tick, which is an event with no flags, where
 * they are deleted before the accepter handles the event.
 */
#include "net/channel/TcpSocketChannelServer.h"

namespace gt {
namespace net {

TcpSocketChannelServer::TcpSocketChannelServer(SocketEventSelector* selector,
                                               const SocketAddress& bindAddress, int maxChannels)
    : TcpSocketAccepter(selector, bindAddress), m_maxChannels(maxChannels) {
  onAccepted = [this](Socket* socket) { _accept(socket); };
}

TcpSocketChannelServer::~TcpSocketChannelServer() {
  while (!m_channels.isEmpty()) {
    TcpSocketChannel* channel = m_channels.last();
    m_channels.removeLast();
    delete channel;
  }
}

void TcpSocketChannelServer::_accept(Socket* socket) {
  // Refused sockets are closed by the accepter as soon as this returns.
  if (!factory || m_channels.count() >= m_maxChannels) return;
  TcpSocketChannel* channel = factory(socket);
  if (channel != nullptr) m_channels.append(channel);
}

void TcpSocketChannelServer::onEvent(int flags) {
  if (flags == 0) {
    // Walking down from the end means the swap with the last entry only moves an already checked
    // channel into index i.
    for (int i = m_channels.count() - 1; i >= 0; --i) {
      if (m_channels[i]->isValid()) continue;
      TcpSocketChannel* channel = m_channels[i];
      m_channels[i] = m_channels.last();
      m_channels.removeLast();
      delete channel;
    }
  }
  TcpSocketAccepter::onEvent(flags);
}

}  // namespace net
}  // namespace gt
