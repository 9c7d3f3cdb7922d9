/*
 * Drives one non-blocking TCP connect through a SocketEventSelector. connect() builds, binds and
 * starts the socket, registers this object as its handler and arms the timer. The selector then
 * asks events() what to wait for and calls onEvent(), which ends the attempt through _finish(). An
 * attempt is under way only while both the socket and the callback are set, so cancel() and
 * _finish() end it by clearing them. abort() only marks the attempt; the next onEvent() reports
 * the failure.
 */
#include "net/socket/TcpSocketConnector.h"

#include <utility>

#include "core/lang/Assert.h"

namespace gt {
namespace net {

TcpSocketConnector::TcpSocketConnector(SocketEventSelector* selector)
    : m_socket(Socket::KIND_NONE), m_selector(selector), m_aborted(false) {}

TcpSocketConnector::~TcpSocketConnector() {
  cancel();
}

void TcpSocketConnector::connect(const SocketAddress& remote, Callback callback, int timeoutMs) {
  connect(remote, SocketAddress(), std::move(callback), timeoutMs);
}

void TcpSocketConnector::connect(const SocketAddress& remote, const SocketAddress& local,
                                 Callback callback, int timeoutMs) {
  if (isConnecting()) {
    if (callback) callback(nullptr);
    return;
  }
  Socket socket(Socket::KIND_TCP);
  // The chain stops at the first failing step. A failed setup returns before the members are
  // touched, and the local socket is dropped on return.
  bool ok = m_selector != nullptr && socket.isValid() && socket.setBlocking(false) &&
            socket.bind(local) && socket.connect(remote);
  if (ok) ok = m_selector->addEventHandler(socket.handle(), this);
  if (!ok) {
    if (callback) callback(nullptr);
    return;
  }
  // Only a socket that is fully set up and registered replaces the member.
  m_socket.swap(socket);
  m_aborted = false;
  m_timer.restart(timeoutMs);
  m_callback = std::move(callback);
  if (!m_callback) {
    // Nobody to report to: there is nothing worth connecting for.
    cancel();
  }
}

bool TcpSocketConnector::isConnecting() const {
  return m_socket.isValid() && static_cast<bool>(m_callback);
}

void TcpSocketConnector::abort() {
  GT_ASSERT(m_socket.isValid());
  if (!isConnecting()) return;
  m_socket.shutdown(1);
  m_socket.setLinger(true, 0);
  m_aborted = true;
  if (m_selector != nullptr) m_selector->touch(m_socket.handle());
}

void TcpSocketConnector::cancel() {
  m_callback = nullptr;
  m_aborted = false;
  if (m_socket.isValid()) {
    m_socket.setLinger(true, 0);
    if (m_selector != nullptr) m_selector->removeEventHandler(m_socket.handle());
    m_socket.close();
  }
}

int TcpSocketConnector::events() {
  if (!isConnecting()) return 0;
  // While aborted, read is watched as well, so any wake-up on the reset socket reaches onEvent()
  // and its m_aborted check.
  return m_aborted ? (EVENT_READ | EVENT_WRITE) : EVENT_WRITE;
}

void TcpSocketConnector::onEvent(int flags) {
  if (!isConnecting()) return;
  // An abort or a socket error wins over writability. The timer is checked only on events without
  // EVENT_WRITE.
  if (m_aborted || m_socket.hasError()) {
    _finish(false);
  } else if (flags & EVENT_WRITE) {
    _finish(true);
  } else if (m_timer.isExpired()) {
    _finish(false);
  }
}

void TcpSocketConnector::_finish(bool connected) {
  // Take everything out of the members first: the callback may start the next connect on this
  // connector or delete it.
  Socket socket(Socket::KIND_NONE);
  socket.swap(m_socket);
  Callback callback;
  callback.swap(m_callback);
  m_aborted = false;
  if (m_selector != nullptr) m_selector->removeEventHandler(socket.handle());
  if (callback) callback(connected ? &socket : nullptr);
  if (socket.isValid()) {
    socket.setLinger(true, 0);
    socket.close();
  }
}

}  // namespace net
}  // namespace gt
