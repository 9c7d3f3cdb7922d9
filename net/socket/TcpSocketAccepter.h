#pragma once
// A listening TCP socket on a selector that hands every accepted connection to a callback.
// Owned by whoever listens; loop thread only.

#include <functional>

#include "core/util/Timer.h"
#include "net/socket/ISocketEventHandler.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"

namespace gt {
namespace net {

class TcpSocketAccepter : public ISocketEventHandler {
 public:
  // How long the listening socket is left alone once the process ran out of descriptors (or
  // kernel memory): accepting again at once would only fail again, in a loop that starves
  // everything else. Listening resumes at the selector's first tick after the pause, or sooner
  // when the owner calls resumeIfDue().
  static const int DEFAULT_BACKOFF_MS = 200;

  // Receives each accepted, non-blocking socket; take it by swap or by building a channel on it,
  // whatever is left is closed. Assigned by the owner.
  std::function<void(Socket*)> onAccepted;
  // Optional: called when a pause starts, with the accept error (EMFILE, ENFILE, ...), so the
  // owner can log it.
  std::function<void(int error)> onBackoff;

  // Binds and listens (backlog 64); on any failure the accepter is silently invalid.
  TcpSocketAccepter(SocketEventSelector* selector, const SocketAddress& bindAddress);
  TcpSocketAccepter(const TcpSocketAccepter&) = delete;
  TcpSocketAccepter& operator=(const TcpSocketAccepter&) = delete;
  ~TcpSocketAccepter() override;

  // Loop thread only.
  bool isValid() const { return m_socket.isValid(); }
  // The bound address ({0.0.0.0, 0} when invalid); shows the port picked for port 0.
  SocketAddress localAddress() const { return m_socket.localAddress(); }
  // The pause after running out of descriptors; negative counts as 0. Loop thread only.
  void setBackoff(int ms) { m_backoffMs = ms < 0 ? 0 : ms; }
  // Not watching the listening socket for now. Loop thread only.
  bool isBackingOff() const { return m_backingOff && !m_backoffTimer.isExpired(); }
  // Listens again now if a pause is over; for owners that run more often than the tick. Loop
  // thread only.
  void resumeIfDue();

  int events() override;
  void onEvent(int flags) override;

 protected:
  // One accept into out; 0, or the errno of the failure (EAGAIN when nobody waits).
  virtual int _acceptOne(Socket* out);

  SocketEventSelector* m_selector;
  Socket m_socket;

 private:
  int m_backoffMs = DEFAULT_BACKOFF_MS;
  bool m_backingOff = false;
  core::Timer m_backoffTimer;
};

}  // namespace net
}  // namespace gt
