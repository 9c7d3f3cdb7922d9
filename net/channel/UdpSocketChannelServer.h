#pragma once
// Creates, binds and owns one UDP channel on a selector. Owned by whoever listens; loop thread
// only.

#include "net/channel/UdpSocketChannel.h"

namespace gt {
namespace net {

class UdpSocketChannelServer {
 public:
  // Binds to bindAddress (port 0 picks a free port); a failed bind leaves a channel that is
  // never valid.
  UdpSocketChannelServer(SocketEventSelector* selector, const SocketAddress& bindAddress);
  UdpSocketChannelServer(const UdpSocketChannelServer&) = delete;
  UdpSocketChannelServer& operator=(const UdpSocketChannelServer&) = delete;
  virtual ~UdpSocketChannelServer();

  bool isValid() const { return m_channel != nullptr && m_channel->isValid(); }
  // {0.0.0.0, 0} without a valid channel.
  SocketAddress localAddress() const;
  // The owned channel; may be null when the socket could not be set up.
  UdpSocketChannel* channel() const { return m_channel; }

 private:
  UdpSocketChannel* m_channel;
};

}  // namespace net
}  // namespace gt
