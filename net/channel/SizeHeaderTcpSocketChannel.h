#pragma once
// A TCP channel that speaks size-header frames: its owner sends and receives whole packets.
// Reads as fast as the peer sends, up to a bound on unconsumed bytes past which the connection
// is reset. Owned like any TcpSocketChannel; loop thread only, callbacks included.

#include <cstdint>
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
  // The same frames without a copy: the payload as it lies in the receive buffer, valid only
  // during the call. When set, it is called instead of onPacket.
  std::function<void(const uint8_t* payload, int length)> onFrame;

  // limit: most unconsumed bytes held before the connection is reset; compactThreshold: see
  // StreamBuffer.
  SizeHeaderTcpSocketChannel(Socket* socket, SocketEventSelector* selector, int limit,
                             int compactThreshold);

  // Queues one frame; false, queueing nothing, unless the channel is open. Loop thread only.
  bool sendPacket(const core::Binary& payload);

  // The receive path for one chunk of the stream: delivers every completed frame and keeps only
  // an incomplete last one (so at most one frame is buffered). False when the stream broke: a
  // size field below 4 or a frame that can never fit under the limit (the connection is then
  // reset and the buffer dropped).
  // Called by the channel itself; works on an unconnected channel too. Loop thread only.
  bool feed(const core::Binary& chunk) { return feed(chunk.data(), chunk.length()); }
  bool feed(const uint8_t* data, int count);

  // The largest frame taken from now on, also for frames of a chunk being delivered (a callback
  // may raise it for the frames behind its own). Loop thread only.
  void setFrameLimit(int limit) { m_recvStream.setLimit(limit); }
  int frameLimit() const { return m_recvStream.getLimit(); }

  // Unconsumed bytes of an incomplete frame.
  int bufferedBytes() const { return m_recvStream.available(); }
  // Bytes held by the receive buffer's array.
  int bufferCapacity() const { return m_recvStream.capacity(); }

 private:
  // Delivers the whole frames at the start of data; the bytes consumed, or -1 for a broken
  // stream. Stops early when a callback changed the channel's state.
  int _deliver(const uint8_t* data, int count, int state);
  bool _broken();

  core::StreamBuffer m_recvStream;
  core::Binary m_packet;
};

}  // namespace net
}  // namespace gt
