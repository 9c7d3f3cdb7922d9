/*
 * Drives one non-blocking UDP socket from the selector. events() asks for reads only while the
 * owner's allowance is positive, and for writes only while datagrams are queued. onEvent runs up
 * to 256 receive steps and 256 send steps, then housekeeping, which closes the channel on idle
 * time-out, on an empty queue after closeAfterSend, or after abort. Received datagrams reach
 * onReceived with their sender and are charged to the allowance.
 */
#include "net/channel/UdpSocketChannel.h"

#include <errno.h>

#include <climits>

#include "core/lang/Assert.h"

namespace gt {
namespace net {

using core::Binary;

namespace {

const int DATAGRAM_MAX = 65536;
// Datagrams per event in each direction, so that a flood on one socket cannot hold the loop.
const int MAX_STEPS_PER_EVENT = 256;

bool wouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

}  // namespace

UdpSocketChannel::UdpSocketChannel(Socket* socket, SocketEventSelector* selector)
    : m_socket(Socket::KIND_NONE),
      m_selector(selector),
      m_state(STATE_INVALID),
      m_idleTimer(0),
      m_recvLength(0),
      m_inEvent(false) {
  if (socket == nullptr || !socket->isValid() || m_selector == nullptr) return;
  m_socket.swap(*socket);
  m_socket.setBlocking(false);
  m_localAddress = m_socket.localAddress();
  m_state = STATE_OPEN;
  GT_ASSERT(m_selector->addEventHandler(m_socket.handle(), this));
}

UdpSocketChannel::~UdpSocketChannel() {
  if (isValid()) _reset();
}

bool UdpSocketChannel::allowReceive(int bytes) {
  if (m_state != STATE_OPEN || bytes < 0) return false;
  // The allowance may be negative after an oversized datagram; saturate rather than wrap.
  m_recvLength = m_recvLength > INT_MAX - bytes ? INT_MAX : m_recvLength + bytes;
  // touch makes the selector ask events() again, so reading resumes as soon as the allowance turns
  // positive.
  m_selector->touch(m_socket.handle());
  return true;
}

bool UdpSocketChannel::sendTo(const Binary& data, const SocketAddress& to) {
  if (m_state != STATE_OPEN || !isValid()) return false;
  m_sendQueue.push(std::make_pair(to, data));
  m_selector->touch(m_socket.handle());
  return true;
}

void UdpSocketChannel::closeAfterSend() {
  if (m_state != STATE_OPEN) return;
  // Zeroing the allowance drops read interest, so the channel only drains its queue until
  // housekeeping closes it.
  m_recvLength = 0;
  m_state = STATE_CLOSING;
  m_selector->touch(m_socket.handle());
}

void UdpSocketChannel::abort() {
  if (m_state != STATE_OPEN && m_state != STATE_CLOSING) return;
  m_recvLength = 0;
  m_sendQueue.clear();
  m_socket.setLinger(true, 0);
  m_socket.shutdown(1);
  // The close itself waits for the next event, where housekeeping sees STATE_ABORTED and closes
  // the channel.
  m_state = STATE_ABORTED;
  m_selector->touch(m_socket.handle());
}

void UdpSocketChannel::close() {
  if (!isValid()) return;
  _reset();
  if (onClosed) onClosed();
}

bool UdpSocketChannel::exportSocket(Socket* out) {
  if (!isValid() || out == nullptr || out->isValid()) return false;
  m_selector->removeEventHandler(m_socket.handle());
  m_socket.swap(*out);
  return true;
}

void UdpSocketChannel::setIdleTimeout(int ms) {
  m_idleTimer.restart(ms < 0 ? 0 : ms);
}

int UdpSocketChannel::events() {
  if (!isValid()) return 0;
  // An aborted channel asks for reads only so that an event comes and runs housekeeping, which
  // closes it.
  if (m_state == STATE_ABORTED) return EVENT_READ;
  int mask = 0;
  if (m_state == STATE_OPEN && m_recvLength > 0) mask |= EVENT_READ;
  if ((m_state == STATE_OPEN || m_state == STATE_CLOSING) && !m_sendQueue.isEmpty())
    mask |= EVENT_WRITE;
  return mask;
}

void UdpSocketChannel::onEvent(int flags) {
  // m_inEvent stops re-entry when a callback leads back into onEvent.
  if (!isValid() || m_inEvent) return;
  m_inEvent = true;
  if (flags & EVENT_READ) {
    for (int i = 0; i < MAX_STEPS_PER_EVENT && _receiveStep(); ++i) {
    }
  }
  if (flags & EVENT_WRITE) {
    for (int i = 0; i < MAX_STEPS_PER_EVENT && _sendStep(); ++i) {
    }
  }
  _housekeeping();
  m_inEvent = false;
}

bool UdpSocketChannel::_receiveStep() {
  if (m_state != STATE_OPEN || m_recvLength <= 0 || !isValid()) return false;
  // Always room for the largest datagram: the allowance never cuts one short.
  m_recvBuffer.resize(DATAGRAM_MAX);
  SocketAddress from;
  int n = m_socket.receiveFrom(&m_recvBuffer, 0, DATAGRAM_MAX, &from);
  if (n < 0 && wouldBlock()) {
    m_recvBuffer.clear();
    return false;
  }
  if (n < 0) {
    m_recvBuffer.clear();
    close();
    return false;
  }
  if (n == 0) {
    // An empty datagram is legal UDP, not an end of stream: anyone could otherwise shut the
    // channel down with one zero-length packet. Nothing to deliver; keep reading.
    m_recvBuffer.clear();
    m_idleTimer.restart();
    return true;
  }
  m_recvBuffer.truncate(n);
  // A datagram larger than what remains still arrives whole, so the allowance can go negative: 100
  // left and a 1500-byte datagram leave -1400. Reading then stops until allowReceive lifts the
  // allowance above zero.
  m_recvLength -= n;
  if (onReceived) onReceived(m_recvBuffer, from);
  m_recvBuffer.clear();
  m_idleTimer.restart();
  return true;
}

bool UdpSocketChannel::_sendStep() {
  if ((m_state != STATE_OPEN && m_state != STATE_CLOSING) || !isValid()) return false;
  std::pair<SocketAddress, Binary>* head = m_sendQueue.peek();
  if (head == nullptr) return false;
  int n = m_socket.sendTo(head->second, 0, head->second.length(), head->first);
  // A full socket buffer keeps the datagram for the next writable event; any other failure
  // drops it silently.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  std::pair<SocketAddress, Binary> item;
  m_sendQueue.pop(item);
  // onSent reports only datagrams the socket took; a datagram dropped on failure is popped without
  // a callback.
  if (n >= 0 && onSent) onSent(n, item.first);
  m_idleTimer.restart();
  return true;
}

void UdpSocketChannel::_housekeeping() {
  if (!isValid()) return;
  // An interval of 0, the constructor's default, means no idle limit.
  if (m_idleTimer.getInterval() != 0 && m_idleTimer.isExpired()) {
    if (onTimeout) onTimeout();
    close();
    return;
  }
  if (m_state == STATE_CLOSING && m_sendQueue.isEmpty()) {
    close();
  } else if (m_state == STATE_ABORTED) {
    close();
  }
}

void UdpSocketChannel::_reset() {
  GT_ASSERT(STATE_INVALID != m_state);
  m_recvLength = 0;
  m_sendQueue.clear();
  Binary().swap(m_recvBuffer);
  Socket tmp(Socket::KIND_NONE);
  // exportSocket deregisters the handle from the selector before the socket is closed.
  GT_ASSERT(this->exportSocket(&tmp));
  tmp.close();
  m_state = STATE_INVALID;
}

}  // namespace net
}  // namespace gt
