#include "net/socket/TcpSocketAccepter.h"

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
  return EVENT_READ;
}

void TcpSocketAccepter::onEvent(int flags) {
  if (!(flags & EVENT_READ) || !m_socket.isValid()) return;
  while (true) {
    Socket accepted(Socket::KIND_NONE);
    if (!m_socket.accept(&accepted)) break;
    if (onAccepted) onAccepted(&accepted);
    // Whatever the callback left behind closes with `accepted`.
  }
}

}  // namespace net
}  // namespace gt
