#include "webtask/forward/TcpForwardChannel.h"

#include "core/lang/Assert.h"
#include "net/channel/TcpSocketChannel.h"
#include "net/socket/Socket.h"
#include "net/socket/TcpSocketConnector.h"
#include "webtask/forward/ITcpSocketLogic.h"

using gt::core::Binary;
using gt::net::Socket;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using gt::net::TcpSocketChannel;
using gt::net::TcpSocketConnector;

namespace webtask {

namespace {
const int BUFFER_SIZE = 65536;
}

TcpForwardChannel::TcpForwardChannel(SocketEventSelector* selector, ITcpSocketLogic* socketLogic,
                                     long long cid, const SocketAddress& target,
                                     const SocketAddress& origin, int idleTimeout)
    : m_selector(selector),
      m_socketLogic(socketLogic),
      m_cid(cid),
      m_target(target),
      m_origin(origin),
      m_startTime(gt::core::DateTime::now()),
      m_idleTimeout(idleTimeout) {
  GT_ASSERT(m_selector);
  GT_ASSERT(m_socketLogic);
  m_connector.reset(new TcpSocketConnector(m_selector));
  // The state is set first: a connect that fails at once reports through the callback right away.
  m_state = STATE_CONNECTING;
  m_connector->connect(
      m_target, [this](Socket* socket) { _onConnected(socket); }, CONNECT_TIMEOUT);
}

TcpForwardChannel::~TcpForwardChannel() {
  if (m_state == STATE_CONNECTING) {
    m_connector->cancel();
    m_socketLogic->ackConnect(m_cid, false);
  } else if (m_state == STATE_CONNECTED) {
    _reportShutdown();
  }
  m_channel.reset();
  m_connector.reset();
}

void TcpForwardChannel::_onConnected(Socket* socket) {
  if (!socket) {
    m_state = STATE_CLOSED;
    m_socketLogic->ackConnect(m_cid, false);
    return;
  }
  socket->setNoDelay(true);
  socket->setSendBufferSize(BUFFER_SIZE);
  socket->setReceiveBufferSize(BUFFER_SIZE);
  m_channel.reset(new TcpSocketChannel(socket, m_selector));
  m_channel->setIdleTimeout(m_idleTimeout);
  m_channel->setReceiveKeepLimit(BUFFER_SIZE);
  m_channel->setSendKeepLimit(BUFFER_SIZE);
  m_channel->onReceived = [this](Binary& data) {
    if (m_state != STATE_CONNECTED) return;
    m_socketLogic->send(m_cid, data);
    m_bytesFromLocal += data.length();
  };
  m_rotation = m_socketLogic->readRotation();
  if (m_rotation) {
    // The game's bytes wait in its own socket until the tunnel has room, and then come a slice
    // at a time, in turn with the other channels.
    m_channel->setReadChunk(m_rotation->slice());
    m_channel->setReadsPerEvent(1);
    m_channel->readGate = [this]() { return m_rotation->mayRead(this); };
  }
  m_channel->onSent = [this](int bytes) {
    if (m_state == STATE_CONNECTED && !m_remoteEnded) _acknowledge(bytes);
  };
  // The game may end its side and still read the answer: its end goes to the server at once, and
  // the connection stays open until the server's side ends too.
  m_channel->setHalfClose(true);
  m_channel->onReadEnded = [this]() {
    if (m_state == STATE_CONNECTED) _reportShutdown();
  };
  m_socketLogic->ackConnect(m_cid, true);
  _acknowledge(INITIAL_WINDOW);
  m_state = STATE_CONNECTED;
  if (m_pendingAllowance > 0) {
    m_channel->allowReceive(m_pendingAllowance);
    m_pendingAllowance = 0;
  }
}

void TcpForwardChannel::_reportShutdown() {
  if (m_shutdownReported) return;
  m_shutdownReported = true;
  m_socketLogic->shutdown(m_cid);
}

void TcpForwardChannel::_acknowledge(int bytes) {
  m_unacknowledged += bytes;
  if (m_unacknowledged < ACK_STEP) return;
  m_socketLogic->recv(m_cid, m_unacknowledged);
  m_unacknowledged = 0;
}

bool TcpForwardChannel::pullSlice(int maxBytes) {
  if (m_state != STATE_CONNECTED || !m_channel || !m_channel->isValid()) return false;
  if (m_channel->pullSlice(maxBytes) >= maxBytes) return true;
  // Nothing more for now: its own readable events take over again.
  if (m_channel->isValid()) m_channel->setReadPaused(false);
  return false;
}

bool TcpForwardChannel::isAlive() const {
  if (m_connector && m_connector->isConnecting()) return true;
  return m_channel && m_channel->isValid();
}

void TcpForwardChannel::send(const Binary& data) {
  if (m_state != STATE_CONNECTED || !m_channel) return;
  if (m_channel->unsentBytes() + data.length() > PENDING_LIMIT) {
    // More than the window allows: the server ignores the flow control, so the connection is
    // reset rather than buffered without bound. The cleanup reports "channel_shutdown".
    m_channel->abort();
    return;
  }
  if (m_channel->send(data)) m_bytesToLocal += data.length();
}

void TcpForwardChannel::grant(int length) {
  if (length <= 0) return;
  if (m_state == STATE_CONNECTING) {
    // Saturates: an allowance beyond 2^31 - 1 means "no limit" anyway.
    m_pendingAllowance =
        length > 2147483647 - m_pendingAllowance ? 2147483647 : m_pendingAllowance + length;
  } else if (m_state == STATE_CONNECTED && m_channel) {
    m_channel->allowReceive(length);
  }
}

void TcpForwardChannel::shutdown() {
  if (m_state == STATE_CONNECTING) {
    if (m_connector->isConnecting()) m_connector->abort();
  } else if (m_state == STATE_CONNECTED && !m_remoteEnded) {
    m_remoteEnded = true;
    if (m_channel) m_channel->shutdownAfterSend();
  }
}

void TcpForwardChannel::disconnect() {
  if (m_state == STATE_CONNECTING) {
    if (m_connector->isConnecting()) m_connector->abort();
  } else if (m_state == STATE_CONNECTED) {
    if (m_channel) m_channel->abort();
    m_state = STATE_CLOSED;
  }
}

}  // namespace webtask
