#include "net/socket/TcpSocketAccepter.h"

#include <errno.h>

namespace gt {
namespace net {

TcpSocketAccepter::TcpSocketAccepter(SocketEventSelector* selector,
                                     const SocketAddress& bindAddress)
    : m_selector(selector), m_socket(Socket::KIND_NONE) {
  Socket socket(Socket::KIND_TCP);
  // Without SO_REUSEADDR Linux refuses to bind a port that still has connections in TIME_WAIT,
  // so a restarted listener on a fixed port would fail for minutes. It does not let two
  // listeners share a port.
  socket.setReuseAddress(true);
  if (m_selector == nullptr || !socket.setBlocking(false) || !socket.bind(bindAddress) ||
      !socket.listen())
    return;
  if (!m_selector->addEventHandler(socket.handle(), this)) return;
  m_socket.swap(socket);
}

TcpSocketAccepter::~TcpSocketAccepter() {
  if (m_socket.isValid()) {
    m_selector->removeEventHandler(m_socket.handle());
    m_socket.close();
  }
}

int TcpSocketAccepter::events() {
  if (m_backingOff) {
    if (!m_backoffTimer.isExpired()) return 0;
    m_backingOff = false;
  }
  return EVENT_READ;
}

void TcpSocketAccepter::resumeIfDue() {
  if (m_backingOff && m_backoffTimer.isExpired() && m_socket.isValid())
    m_selector->touch(m_socket.handle());
}

int TcpSocketAccepter::_acceptOne(Socket* out) {
  return m_socket.accept(out) ? 0 : errno;
}

void TcpSocketAccepter::onEvent(int flags) {
  if (!(flags & EVENT_READ) || !m_socket.isValid() || isBackingOff()) return;
  while (true) {
    Socket accepted(Socket::KIND_NONE);
    const int error = _acceptOne(&accepted);
    if (error == ECONNABORTED || error == EINTR || error == EPROTO) continue;
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
      // The connection stays in the backlog; the listening socket would report it again at
      // once, for ever, while no descriptor is free.
      m_backingOff = true;
      m_backoffTimer.restart(m_backoffMs);
      if (onBackoff) onBackoff(error);
      break;
    }
    if (error != 0) break;
    if (onAccepted) onAccepted(&accepted);
    // Whatever the callback left behind closes with `accepted`.
  }
}

}  // namespace net
}  // namespace gt
