#pragma once
// A bound UDP socket on a selector: queues outgoing datagrams each with its own destination and
// delivers incoming ones with their sender, under a receive allowance granted by the owner.
// Owned by a UdpSocketChannelServer or a forwarding channel; loop thread only, callbacks
// included.

#include <functional>
#include <utility>

#include "core/lang/Binary.h"
#include "core/lang/Queue.h"
#include "core/util/Timer.h"
#include "net/socket/ISocketEventHandler.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"

namespace gt {
namespace net {

class UdpSocketChannel : public ISocketEventHandler {
 public:
  enum State { STATE_INVALID = 0, STATE_OPEN = 1, STATE_CLOSING = 2, STATE_ABORTED = 3 };

  // Optional callbacks assigned by the owner.
  std::function<void(core::Binary&, const SocketAddress& from)> onReceived;
  std::function<void(int bytes, const SocketAddress& to)> onSent;
  std::function<void()> onClosed;
  std::function<void()> onTimeout;

  // Takes a valid socket (by swap), makes it non-blocking and registers with selector; otherwise
  // the channel is invalid. No idle limit until setIdleTimeout.
  UdpSocketChannel(Socket* socket, SocketEventSelector* selector);
  UdpSocketChannel(const UdpSocketChannel&) = delete;
  UdpSocketChannel& operator=(const UdpSocketChannel&) = delete;
  ~UdpSocketChannel() override;

  // All loop thread only.
  bool isValid() const { return m_socket.isValid() && m_selector != nullptr; }
  int getState() const { return m_state; }
  // bytes < 0 or a channel that is not open: false.
  bool allowReceive(int bytes);
  int receiveAllowance() const { return m_recvLength; }
  // Queues one datagram for to; false unless open.
  bool sendTo(const core::Binary& data, const SocketAddress& to);
  void closeAfterSend();
  void abort();
  void close();
  bool exportSocket(Socket* out);
  void setIdleTimeout(int ms);
  const SocketAddress& localAddress() const { return m_localAddress; }
  int queuedDatagrams() const { return m_sendQueue.count(); }
  Socket& socket() { return m_socket; }

  int events() override;
  void onEvent(int flags) override;

 private:
  bool _receiveStep();
  bool _sendStep();
  void _housekeeping();
  void _reset();

  Socket m_socket;
  SocketEventSelector* m_selector;
  int m_state;
  core::Timer m_idleTimer;
  SocketAddress m_localAddress;
  core::Queue<std::pair<SocketAddress, core::Binary>> m_sendQueue;
  int m_recvLength;
  core::Binary m_recvBuffer;
  bool m_inEvent;
};

}  // namespace net
}  // namespace gt
