#pragma once
// A TCP listener that turns every accepted connection into a channel through a factory and owns
// those channels, up to a maximum count; closed channels are deleted at the next tick.
// Owned by whoever listens; loop thread only.

#include <functional>

#include "core/lang/Array.h"
#include "net/channel/TcpSocketChannel.h"
#include "net/socket/TcpSocketAccepter.h"

namespace gt {
namespace net {

class TcpSocketChannelServer : public TcpSocketAccepter {
 public:
  // Builds a channel on the accepted socket (on this server's selector); null refuses the
  // connection. Assigned by the owner; without it every connection is closed at once.
  std::function<TcpSocketChannel*(Socket*)> factory;

  TcpSocketChannelServer(SocketEventSelector* selector, const SocketAddress& bindAddress,
                         int maxChannels);
  // Deletes every owned channel, last first.
  ~TcpSocketChannelServer() override;

  // The owned channels, closed ones included until the next tick. Loop thread only.
  const core::Array<TcpSocketChannel*>& channels() const { return m_channels; }
  int maxChannels() const { return m_maxChannels; }

  void onEvent(int flags) override;

 private:
  void _accept(Socket* socket);

  core::Array<TcpSocketChannel*> m_channels;
  int m_maxChannels;
};

}  // namespace net
}  // namespace gt
