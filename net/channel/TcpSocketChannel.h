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
  // Asked before each read of a readable event: false pauses reading (the owner resumes it with
  // setReadPaused(false), or reads by pullSlice meanwhile). Lets several channels share one
  // outgoing link fairly.
  std::function<bool()> readGate;
  // After requestWritable(): called once at the next write readiness, after reported and queued
  // bytes were handled.
  std::function<void()> onWritable;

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
  // Sends the bytes: straight to the socket when nothing waits before them, the rest queued (no
  // size limit); false unless open. onSent reports written bytes at the next write readiness,
  // never from inside send.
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
  // unsentBytes() plus the bytes written since the socket last reported write readiness: with a
  // low-water mark on unsent kernel bytes, what may still wait in front of a new message.
  int pendingBytes() const { return unsentBytes() + m_unreported; }
  // Most bytes per read (8192 by default) and reads per readable event (64 by default, and never
  // more than 128 KiB in all).
  void setReadChunk(int bytes) { m_readChunk = bytes > 0 ? bytes : 1; }
  void setReadsPerEvent(int reads) { m_readsPerEvent = reads > 0 ? reads : 1; }
  // A paused channel does not read on readable events (pullSlice still reads).
  void setReadPaused(bool paused);
  bool isReadPaused() const { return m_readPaused; }
  // One read now, whatever the pause and the gate: at most maxBytes (and the allowance). The
  // bytes read (after onReceived), 0 when nothing was waiting or nothing is allowed, -1 when
  // reading ended or the channel closed.
  int pullSlice(int maxBytes);
  // Asks for onWritable at the next write readiness.
  void requestWritable();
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
  // One read of at most limit bytes; see pullSlice.
  int _readOnce(int limit);
  void _reportSent();
  // The wanted events may have changed outside onEvent.
  void _touch();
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
  int m_readChunk;
  int m_readsPerEvent;
  bool m_readPaused = false;
  bool m_wantWritable = false;
  // Written bytes not yet reported through onSent.
  int m_unreported = 0;
};

}  // namespace net
}  // namespace gt
