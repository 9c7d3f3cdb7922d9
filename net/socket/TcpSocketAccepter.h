#pragma once
// A listening TCP socket on a selector that hands every accepted connection to a callback.
// Owned by whoever listens; loop thread only.

#include <functional>

#include "net/socket/ISocketEventHandler.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"

namespace gt {
namespace net {

class TcpSocketAccepter : public ISocketEventHandler {
 public:
  // Receives each accepted, non-blocking socket; take it by swap or by building a channel on it,
  // whatever is left is closed. Assigned by the owner.
  std::function<void(Socket*)> onAccepted;

  // Binds and listens (backlog 64); on any failure the accepter is silently invalid.
  TcpSocketAccepter(SocketEventSelector* selector, const SocketAddress& bindAddress);
  TcpSocketAccepter(const TcpSocketAccepter&) = delete;
  TcpSocketAccepter& operator=(const TcpSocketAccepter&) = delete;
  ~TcpSocketAccepter() override;

  // Loop thread only.
  bool isValid() const { return m_socket.isValid(); }
  // The bound address ({0.0.0.0, 0} when invalid); shows the port picked for port 0.
  SocketAddress localAddress() const { return m_socket.localAddress(); }

  int events() override;
  void onEvent(int flags) override;

 protected:
  SocketEventSelector* m_selector;
  Socket m_socket;
};

}  // namespace net
}  // namespace gt
