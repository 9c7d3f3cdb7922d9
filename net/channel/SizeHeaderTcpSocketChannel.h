#pragma once
// A TCP channel that speaks size-header frames: its owner sends and receives whole packets.
// Reads as fast as the peer sends, up to a bound on unconsumed bytes past which the connection
// is reset. Owned like any TcpSocketChannel; loop thread only, callbacks included.

#include <functional>

#include "core/io/StreamBuffer.h"
#include "net/channel/SizeHeaderCapsulator.h"
#include "net/channel/TcpSocketChannel.h"

namespace gt {
namespace net {

class SizeHeaderTcpSocketChannel : public TcpSocketChannel {
 public:
  // The receive allowance kept open at all times.
  static constexpr int RECEIVE_WINDOW = 1048576;

  // Called once per received frame with a non-empty payload. Do not set onReceived: the
  // framing owns it.
  std::function<void(core::Binary&)> onPacket;

  // limit: most unconsumed bytes held before the connection is reset; compactThreshold: see
  // StreamBuffer.
  SizeHeaderTcpSocketChannel(Socket* socket, SocketEventSelector* selector, int limit,
                             int compactThreshold);

  // Queues one frame; false, queueing nothing, unless the channel is open. Loop thread only.
  bool sendPacket(const core::Binary& payload);

  // The receive path for one chunk of the stream: buffers it and delivers every completed frame.
  // False when the chunk overflowed the limit (the connection is then reset). Called by the
  // channel itself; works on an unconnected channel too. Loop thread only.
  bool feed(const core::Binary& chunk);

  // Unconsumed bytes of an incomplete frame.
  int bufferedBytes() const { return m_recvStream.available(); }

 private:
  core::StreamBuffer m_recvStream;
};

}  // namespace net
}  // namespace gt
