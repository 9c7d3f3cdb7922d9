#pragma once
// Opens one outgoing TCP connection asynchronously on a selector, with a time limit, and hands
// the connected socket (or null on failure) to a callback. Owned by whoever starts the connect;
// loop thread only.

#include <functional>

#include "core/util/Timer.h"
#include "net/socket/ISocketEventHandler.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"

namespace gt {
namespace net {

class TcpSocketConnector : public ISocketEventHandler {
 public:
  // Receives the connected socket (take it by swap or by building a channel on it; whatever is
  // left is reset and closed) or null on failure, time-out or abort.
  using Callback = std::function<void(Socket*)>;

  explicit TcpSocketConnector(SocketEventSelector* selector);
  TcpSocketConnector(const TcpSocketConnector&) = delete;
  TcpSocketConnector& operator=(const TcpSocketConnector&) = delete;
  // Cancels: a pending callback is dropped uncalled.
  ~TcpSocketConnector() override;

  // Starts connecting from local to remote. The callback runs exactly once (unless cancel() or
  // the destructor comes first); at once with null when a connect is already under way or the
  // socket cannot be set up. Loop thread only.
  void connect(const SocketAddress& remote, const SocketAddress& local, Callback callback,
               int timeoutMs);
  void connect(const SocketAddress& remote, Callback callback, int timeoutMs);

  // Loop thread only.
  bool isConnecting() const;
  // Resets the connection under way; the callback gets null at the next event or tick.
  // Loop thread only.
  void abort();
  // Drops the callback uncalled and resets the socket. Loop thread only.
  void cancel();

  int events() override;
  void onEvent(int flags) override;

 private:
  void _finish(bool connected);

  Socket m_socket;
  core::Timer m_timer;
  SocketEventSelector* m_selector;
  bool m_aborted;
  Callback m_callback;
};

}  // namespace net
}  // namespace gt
