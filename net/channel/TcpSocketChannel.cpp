#include "net/channel/TcpSocketChannel.h"

#include <errno.h>

#include <climits>

#include "core/lang/Assert.h"

namespace gt {
namespace net {

using core::Binary;

namespace {

const int READ_CHUNK = 8192;
const int DEFAULT_IDLE_MS = 120000;
const int DEFAULT_KEEP_LIMIT = 16384;
// Reads per readable event; the rest waits for the next turn so that one fast peer cannot keep
// the loop from serving the other sockets.
const int MAX_READS_PER_EVENT = 64;

// A non-blocking call that found nothing to do: not an error, the socket just was not ready.
bool wouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

}  // namespace

TcpSocketChannel::TcpSocketChannel(Socket* socket, SocketEventSelector* selector)
    : m_socket(Socket::KIND_NONE),
      m_selector(selector),
      m_state(STATE_INVALID),
      m_idleTimer(DEFAULT_IDLE_MS),
      m_sendPos(0),
      m_recvLength(0),
      m_inEvent(false),
      m_recvKeepLimit(DEFAULT_KEEP_LIMIT),
      m_sendKeepLimit(DEFAULT_KEEP_LIMIT),
      m_halfClose(false),
      m_readEnded(false),
      m_writeEnding(false),
      m_writeShut(false) {
  if (socket == nullptr || !socket->isValid() || m_selector == nullptr) return;
  m_socket.swap(*socket);
  m_socket.setBlocking(false);
  m_localAddress = m_socket.localAddress();
  m_remoteAddress = m_socket.remoteAddress();
  m_state = STATE_OPEN;
  GT_ASSERT(m_selector->addEventHandler(m_socket.handle(), this));
}

TcpSocketChannel::~TcpSocketChannel() {
  if (isValid()) _reset();
}

bool TcpSocketChannel::allowReceive(int bytes) {
  if (m_state != STATE_OPEN || m_readEnded || bytes < 0) return false;
  if (m_recvLength > INT_MAX - bytes) return false;
  m_recvLength += bytes;
  return true;
}

bool TcpSocketChannel::send(const Binary& data) {
  // An exported channel keeps its state but has no socket: queueing would report success for
  // bytes that can never leave.
  if (m_state != STATE_OPEN || m_writeEnding || !isValid()) return false;
  m_queuedBuffer.append(data);
  return true;
}

bool TcpSocketChannel::sendParts(const uint8_t* first, int firstLength, const uint8_t* second,
                                 int secondLength) {
  if (m_state != STATE_OPEN || m_writeEnding || !isValid()) return false;
  m_queuedBuffer.append(first, firstLength);
  m_queuedBuffer.append(second, secondLength);
  return true;
}

void TcpSocketChannel::closeAfterSend() {
  if (m_state != STATE_OPEN) return;
  m_recvLength = 0;
  m_state = STATE_CLOSING;
}

void TcpSocketChannel::shutdownAfterSend() {
  if (!m_halfClose) {
    closeAfterSend();
    return;
  }
  if (m_state != STATE_OPEN || m_writeEnding) return;
  m_writeEnding = true;
  // With nothing queued the end goes out now rather than at the next event; closing is left to
  // the event (or tick) so that no callback runs from inside this call.
  _shutWriteWhenDrained();
}

bool TcpSocketChannel::_shutWriteWhenDrained() {
  if (!m_writeEnding || !m_sendBuffer.isEmpty() || !m_queuedBuffer.isEmpty()) return false;
  if (!m_writeShut) {
    m_socket.shutdown(0);
    m_writeShut = true;
  }
  return true;
}

void TcpSocketChannel::abort() {
  if (m_state != STATE_OPEN && m_state != STATE_CLOSING) return;
  m_recvLength = 0;
  m_sendBuffer.clear();
  m_queuedBuffer.clear();
  _releaseIfLarge(&m_sendBuffer, m_sendKeepLimit);
  _releaseIfLarge(&m_queuedBuffer, m_sendKeepLimit);
  m_sendPos = 0;
  m_socket.setLinger(true, 0);
  m_socket.shutdown(1);
  m_state = STATE_ABORTED;
}

void TcpSocketChannel::close() {
  if (!isValid()) return;
  _reset();
  if (onClosed) onClosed();
}

bool TcpSocketChannel::exportSocket(Socket* out) {
  if (!isValid() || out == nullptr || out->isValid()) return false;
  m_selector->removeEventHandler(m_socket.handle());
  m_socket.swap(*out);
  return true;
}

void TcpSocketChannel::setIdleTimeout(int ms) {
  m_idleTimer.restart(ms < 0 ? 0 : ms);
}

int TcpSocketChannel::unsentBytes() const {
  return m_sendBuffer.length() - m_sendPos + m_queuedBuffer.length();
}

int TcpSocketChannel::events() {
  if (!isValid()) return 0;
  if (m_state == STATE_ABORTED) return EVENT_READ;
  // Both directions ended: the socket reads as at its end, which wakes the close at once.
  if (m_state == STATE_OPEN && m_readEnded && m_writeShut) return EVENT_READ;
  int mask = 0;
  if (m_state == STATE_OPEN && m_recvLength > 0) mask |= EVENT_READ;
  if ((m_state == STATE_OPEN || m_state == STATE_CLOSING) &&
      (!m_sendBuffer.isEmpty() || !m_queuedBuffer.isEmpty()))
    mask |= EVENT_WRITE;
  return mask;
}

void TcpSocketChannel::onEvent(int flags) {
  if (!isValid() || m_inEvent) return;
  m_inEvent = true;
  if (flags & EVENT_READ) {
    for (int i = 0; i < MAX_READS_PER_EVENT && _receiveStep(); ++i) {
    }
  }
  if (flags & EVENT_WRITE) {
    while (_sendStep()) {
    }
  }
  _housekeeping();
  m_inEvent = false;
}

bool TcpSocketChannel::_receiveStep() {
  if (m_state != STATE_OPEN || m_recvLength <= 0 || !isValid()) return false;
  int limit = m_recvLength < READ_CHUNK ? m_recvLength : READ_CHUNK;
  GT_ASSERT(limit > 0);
  m_recvBuffer.resize(limit);
  // The socket is non-blocking: "not ready" shows as EAGAIN, which spares a readiness probe
  // before every read.
  int n = m_socket.receive(&m_recvBuffer, 0, limit);
  if (n < 0 && wouldBlock()) {
    m_recvBuffer.clear();
    return false;
  }
  if (n == 0 && m_halfClose) {
    // The peer finished sending; our direction stays open until it ends too.
    m_recvBuffer.clear();
    // No allowance is taken any more (allowReceive refuses), so reading stops for good.
    m_readEnded = true;
    m_recvLength = 0;
    if (onReadEnded) onReadEnded();
    return false;
  }
  if (n <= 0) {
    m_recvBuffer.clear();
    close();
    return false;
  }
  m_recvBuffer.truncate(n);
  m_recvLength -= n;
  GT_ASSERT(m_recvLength >= 0);
  if (onReceived) onReceived(m_recvBuffer);
  m_recvBuffer.clear();
  _releaseIfLarge(&m_recvBuffer, m_recvKeepLimit);
  m_idleTimer.restart();
  return true;
}

bool TcpSocketChannel::_sendStep() {
  if ((m_state != STATE_OPEN && m_state != STATE_CLOSING) || !isValid()) return false;
  if (m_sendBuffer.isEmpty()) {
    if (m_queuedBuffer.isEmpty()) return false;
    m_sendBuffer.swap(m_queuedBuffer);
    m_sendPos = 0;
  }
  int n = m_socket.send(m_sendBuffer, m_sendPos, m_sendBuffer.length() - m_sendPos);
  if (n < 0 && wouldBlock()) return false;
  if (n <= 0) {
    close();
    return false;
  }
  m_sendPos += n;
  GT_ASSERT(m_sendPos <= m_sendBuffer.length());
  if (m_sendPos == m_sendBuffer.length()) {
    m_sendBuffer.clear();
    _releaseIfLarge(&m_sendBuffer, m_sendKeepLimit);
    m_sendPos = 0;
  }
  if (onSent) onSent(n);
  m_idleTimer.restart();
  return true;
}

void TcpSocketChannel::_housekeeping() {
  if (!isValid()) return;
  if (m_idleTimer.getInterval() != 0 && m_idleTimer.isExpired()) {
    if (onTimeout) onTimeout();
    close();
    return;
  }
  if (m_state == STATE_CLOSING && m_sendBuffer.isEmpty() && m_queuedBuffer.isEmpty()) {
    close();
  } else if (m_state == STATE_OPEN && _shutWriteWhenDrained()) {
    if (m_readEnded) close();
  } else if (m_state == STATE_ABORTED) {
    close();
  }
}

void TcpSocketChannel::_reset() {
  GT_ASSERT(STATE_INVALID != m_state);
  m_sendPos = 0;
  m_recvLength = 0;
  Binary().swap(m_sendBuffer);
  Binary().swap(m_queuedBuffer);
  Binary().swap(m_recvBuffer);
  if (m_state == STATE_CLOSING) m_socket.shutdown(0);
  m_readEnded = false;
  m_writeEnding = false;
  m_writeShut = false;
  Socket tmp(Socket::KIND_NONE);
  GT_ASSERT(this->exportSocket(&tmp));
  tmp.close();
  m_state = STATE_INVALID;
}

void TcpSocketChannel::_releaseIfLarge(Binary* buffer, int keepLimit) {
  if (buffer->isEmpty() && buffer->capacity() > keepLimit) Binary().swap(*buffer);
}

}  // namespace net
}  // namespace gt
