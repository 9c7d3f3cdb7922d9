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
// Reads per readable event, and bytes: the rest waits for the next turn so that one fast peer
// cannot keep the loop (and every other socket's small message) waiting behind its bulk.
const int MAX_READS_PER_EVENT = 64;
const int MAX_BYTES_PER_EVENT = 131072;

// A non-blocking call that found nothing to do: not an error, the socket just was not ready.
bool wouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// One read buffer per thread, shared by every channel of that thread's selector: a channel keeps
// no buffer of its own between reads, however large its reads are. A read from inside another
// channel's callback (the buffer is taken) uses the channel's own buffer.
thread_local Binary t_scratch;
thread_local bool t_scratchTaken = false;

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
      m_writeShut(false),
      m_readChunk(READ_CHUNK),
      m_readsPerEvent(MAX_READS_PER_EVENT) {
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
  const bool wasZero = m_recvLength == 0;
  m_recvLength += bytes;
  if (wasZero && bytes > 0) _touch();
  return true;
}

bool TcpSocketChannel::send(const Binary& data) {
  return sendParts(data.data(), data.length(), nullptr, 0);
}

bool TcpSocketChannel::sendParts(const uint8_t* first, int firstLength, const uint8_t* second,
                                 int secondLength) {
  // An exported channel keeps its state but has no socket: queueing would report success for
  // bytes that can never leave.
  if (m_state != STATE_OPEN || m_writeEnding || !isValid()) return false;
  if (firstLength < 0) firstLength = 0;
  if (secondLength < 0) secondLength = 0;
  if (firstLength + secondLength == 0) return true;
  int written = 0;
  if (m_sendBuffer.isEmpty() && m_queuedBuffer.isEmpty()) {
    // Nothing waits in front: straight to the socket, which spares a loop turn and a copy. A
    // failure other than "not now" shows at the next write readiness, which closes.
    const int n = m_socket.sendParts(first, firstLength, second, secondLength);
    if (n > 0) {
      written = n;
      m_unreported += n;
      m_idleTimer.restart();
    }
  }
  if (written < firstLength) {
    m_queuedBuffer.append(first + written, firstLength - written);
    m_queuedBuffer.append(second, secondLength);
  } else if (written - firstLength < secondLength) {
    m_queuedBuffer.append(second + (written - firstLength), secondLength - (written - firstLength));
  }
  _touch();
  return true;
}

void TcpSocketChannel::closeAfterSend() {
  if (m_state != STATE_OPEN) return;
  m_recvLength = 0;
  m_state = STATE_CLOSING;
  _touch();
}

void TcpSocketChannel::setReadPaused(bool paused) {
  if (m_readPaused == paused) return;
  m_readPaused = paused;
  _touch();
}

void TcpSocketChannel::requestWritable() {
  if (m_wantWritable) return;
  m_wantWritable = true;
  _touch();
}

int TcpSocketChannel::pullSlice(int maxBytes) {
  if (maxBytes <= 0) return 0;
  const int n = _readOnce(maxBytes);
  _touch();
  return n;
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
  _touch();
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
  m_unreported = 0;
  m_wantWritable = false;
  m_socket.setLinger(true, 0);
  m_socket.shutdown(1);
  m_state = STATE_ABORTED;
  _touch();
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
  if (m_state == STATE_OPEN && m_recvLength > 0 && !m_readPaused) mask |= EVENT_READ;
  if ((m_state == STATE_OPEN || m_state == STATE_CLOSING) &&
      (!m_sendBuffer.isEmpty() || !m_queuedBuffer.isEmpty() || m_unreported > 0 || m_wantWritable))
    mask |= EVENT_WRITE;
  return mask;
}

void TcpSocketChannel::onEvent(int flags) {
  if (!isValid() || m_inEvent) return;
  m_inEvent = true;
  if (flags & EVENT_READ) {
    const int reads = MAX_BYTES_PER_EVENT / m_readChunk;
    const int limit = reads < 1 ? 1 : (reads < m_readsPerEvent ? reads : m_readsPerEvent);
    for (int i = 0; i < limit && _receiveStep(); ++i) {
    }
  }
  if (flags & EVENT_WRITE) {
    // Writable again: what was written before has left our hands (with a low-water mark, the
    // kernel's backlog is below it), so it is reported now.
    _reportSent();
    while (_sendStep()) {
    }
    if (m_wantWritable && isValid()) {
      m_wantWritable = false;
      if (onWritable) onWritable();
    }
  }
  _housekeeping();
  m_inEvent = false;
}

bool TcpSocketChannel::_receiveStep() {
  if (m_state != STATE_OPEN || m_recvLength <= 0 || !isValid() || m_readPaused) return false;
  if (readGate && !readGate()) {
    m_readPaused = true;
    return false;
  }
  return _readOnce(m_readChunk) > 0;
}

int TcpSocketChannel::_readOnce(int maxBytes) {
  if (m_state != STATE_OPEN || !isValid() || m_readEnded) return -1;
  if (m_recvLength <= 0) return 0;
  int limit = m_recvLength < maxBytes ? m_recvLength : maxBytes;
  GT_ASSERT(limit > 0);
  const bool scratch = !t_scratchTaken;
  Binary& buffer = scratch ? t_scratch : m_recvBuffer;
  if (scratch) t_scratchTaken = true;
  buffer.resizeForOverwrite(limit);
  // The socket is non-blocking: "not ready" shows as EAGAIN, which spares a readiness probe
  // before every read.
  int n = m_socket.receive(buffer.data(), limit);
  int result = n;
  if (n < 0 && wouldBlock()) {
    result = 0;
  } else if (n == 0 && m_halfClose) {
    // The peer finished sending; our direction stays open until it ends too. No allowance is
    // taken any more (allowReceive refuses), so reading stops for good.
    m_readEnded = true;
    m_recvLength = 0;
    result = -1;
  } else if (n <= 0) {
    result = -1;
  } else {
    buffer.truncate(n);
    m_recvLength -= n;
    GT_ASSERT(m_recvLength >= 0);
    m_idleTimer.restart();
    if (onReceived) onReceived(buffer);
  }
  if (scratch) {
    t_scratchTaken = false;
  } else {
    m_recvBuffer.clear();
    _releaseIfLarge(&m_recvBuffer, m_recvKeepLimit);
  }
  if (n == 0 && m_halfClose && result == -1) {
    if (onReadEnded) onReadEnded();
  } else if (result == -1 && isValid()) {
    close();
  }
  return result;
}

void TcpSocketChannel::_reportSent() {
  if (m_unreported <= 0) return;
  const int n = m_unreported;
  m_unreported = 0;
  if (onSent) onSent(n);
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
  // Reported at the next write readiness, as bytes written straight from send() are.
  m_unreported += n;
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
    _reportSent();
    if (isValid()) close();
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
  m_readPaused = false;
  m_wantWritable = false;
  m_unreported = 0;
  Socket tmp(Socket::KIND_NONE);
  GT_ASSERT(this->exportSocket(&tmp));
  tmp.close();
  m_state = STATE_INVALID;
}

void TcpSocketChannel::_touch() {
  if (isValid()) m_selector->touch(m_socket.handle());
}

void TcpSocketChannel::_releaseIfLarge(Binary* buffer, int keepLimit) {
  if (buffer->isEmpty() && buffer->capacity() > keepLimit) Binary().swap(*buffer);
}

}  // namespace net
}  // namespace gt
