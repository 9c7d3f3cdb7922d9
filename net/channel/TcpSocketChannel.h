#pragma once
// A connected, non-blocking TCP stream on a selector: an unbounded send queue, a receive
// allowance granted by the owner, an idle time-out and graceful or resetting close. Owned by
// whoever created it (a server, a manager); never deleted from inside its own callbacks.
// Loop thread only, callbacks included.

#include <functional>

#include "core/lang/Binary.h"
#include "core/util/Timer.h"
#include "net/socket/ISocketEventHandler.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"

namespace gt {
namespace net {

class TcpSocketChannel : public ISocketEventHandler {
 public:
  enum State { STATE_INVALID = 0, STATE_OPEN = 1, STATE_CLOSING = 2, STATE_ABORTED = 3 };

  // Optional callbacks assigned by the owner. onReceived may take the bytes (e.g. by swap).
  std::function<void(core::Binary&)> onReceived;
  std::function<void(int bytes)> onSent;
  // Called once when the channel closes for any reason except destruction.
  std::function<void()> onClosed;
  // Called just before the idle time-out closes the channel.
  std::function<void()> onTimeout;
  // With half-close on: called once when the peer ends its stream (after every byte before the
  // end was delivered).
  std::function<void()> onReadEnded;

  // Takes a valid socket (by swap), makes it non-blocking and registers with selector. With a
  // null or invalid socket, or a null selector, the channel is invalid.
  TcpSocketChannel(Socket* socket, SocketEventSelector* selector);
  TcpSocketChannel(const TcpSocketChannel&) = delete;
  TcpSocketChannel& operator=(const TcpSocketChannel&) = delete;
  // Resets without calling onClosed.
  ~TcpSocketChannel() override;

  // All loop thread only.
  bool isValid() const { return m_socket.isValid() && m_selector != nullptr; }
  int getState() const { return m_state; }
  // Lets the channel read bytes more; false when not open, bytes < 0 or the sum overflows.
  bool allowReceive(int bytes);
  int receiveAllowance() const { return m_recvLength; }
  // Queues the bytes (no size limit); false unless open.
  bool send(const core::Binary& data);
  // Queues two pieces back to back (a header and its body) as one send.
  bool sendParts(const uint8_t* first, int firstLength, const uint8_t* second, int secondLength);
  // Stops reading and closes once everything queued is written.
  void closeAfterSend();
  // Half-close: off by default, where the peer's end of stream closes the channel. When on, the
  // peer's end only stops reading (onReadEnded) and sending goes on; the channel closes once both
  // directions have ended.
  void setHalfClose(bool on) { m_halfClose = on; }
  // Ends our direction once everything queued is written (the peer sees the end of stream) while
  // reading goes on; send() refuses from now on. Without half-close, the same as closeAfterSend().
  void shutdownAfterSend();
  bool readEnded() const { return m_readEnded; }
  // Drops all queued output and resets the connection (the peer sees RST); the close and
  // onClosed follow at the next event or tick.
  void abort();
  // Closes now and calls onClosed; nothing when already closed.
  void close();
  // Moves the socket out (deregistered) into an invalid out. The state is left as it is.
  bool exportSocket(Socket* out);
  // 0 disables the idle limit; restarts the idle clock.
  void setIdleTimeout(int ms);
  int idleTimeout() const { return m_idleTimer.getInterval(); }
  const SocketAddress& localAddress() const { return m_localAddress; }
  const SocketAddress& remoteAddress() const { return m_remoteAddress; }
  // Bytes accepted by send() but not yet written to the socket.
  int unsentBytes() const;
  // A buffer that grew beyond its keep limit is released after use (default 16384 bytes).
  void setReceiveKeepLimit(int bytes) { m_recvKeepLimit = bytes; }
  void setSendKeepLimit(int bytes) { m_sendKeepLimit = bytes; }
  int receiveKeepLimit() const { return m_recvKeepLimit; }
  int sendKeepLimit() const { return m_sendKeepLimit; }
  // Direct access for owners that tune the socket (no-delay, buffer sizes).
  Socket& socket() { return m_socket; }

  int events() override;
  void onEvent(int flags) override;

 protected:
  bool _receiveStep();
  bool _sendStep();
  void _housekeeping();
  bool _shutWriteWhenDrained();
  void _reset();
  static void _releaseIfLarge(core::Binary* buffer, int keepLimit);

  Socket m_socket;
  SocketEventSelector* m_selector;
  int m_state;
  core::Timer m_idleTimer;
  SocketAddress m_localAddress;
  SocketAddress m_remoteAddress;
  core::Binary m_sendBuffer;
  core::Binary m_queuedBuffer;
  int m_sendPos;
  int m_recvLength;
  core::Binary m_recvBuffer;
  bool m_inEvent;
  int m_recvKeepLimit;
  int m_sendKeepLimit;
  bool m_halfClose;
  bool m_readEnded;
  // Sending ends once the queue drains (m_writeEnding), then the socket's write side is shut
  // down (m_writeShut).
  bool m_writeEnding;
  bool m_writeShut;
};

}  // namespace net
}  // namespace gt
