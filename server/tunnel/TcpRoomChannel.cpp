#include "server/tunnel/TcpRoomChannel.h"

#include "server/base/ServerLog.h"
#include "server/tunnel/TcpRoom.h"
#include "server/tunnel/TunnelSession.h"

namespace gt {
namespace server {

using core::Binary;
using core::String;
using W = TunnelWords;

TcpRoomChannel::TcpRoomChannel(TcpRoom* room, long long cid, net::Socket* accepted,
                               net::SocketEventSelector* selector)
    : m_room(room), m_cid(cid) {
  accepted->setNoDelay(true);
  m_remote.reset(new net::TcpSocketChannel(accepted, selector));
  if (!m_remote->isValid()) {
    m_state = STATE_CLOSED;
    return;
  }
  m_origin = m_remote->remoteAddress();
  m_remote->setIdleTimeout(IDLE_TIMEOUT_MS);
  m_remote->onReceived = [this](Binary& data) { _onReceived(data); };
  // The remote's bytes wait in its own socket until the agent's connection has room, then come
  // a slice at a time, in turn with the room's other connections.
  m_remote->setReadChunk(net::ReadRotation::SLICE);
  m_remote->setReadsPerEvent(1);
  m_remote->readGate = [this]() {
    if (m_state == STATE_CONNECTING) return true;
    TunnelSession* session = m_room->session();
    return session == nullptr || session->rotation()->mayRead(this);
  };
  m_remote->onSent = [this](int bytes) { _onSent(bytes); };
  m_remote->onClosed = [this]() { _onClosed(); };
  // A remote player may end its side and still wait for the answer: the end goes to the agent
  // at once and the agent's bytes keep flowing until its side ends too.
  m_remote->setHalfClose(true);
  m_remote->onReadEnded = [this]() { _onReadEnded(); };
  m_remote->allowReceive(GREETING_LIMIT);
}

TcpRoomChannel::~TcpRoomChannel() {
  // Destruction closes the socket without callbacks; the agent hears of it from detach.
  m_remote->onClosed = nullptr;
}

void TcpRoomChannel::_setState(int state) {
  // Leaving the wait for the agent's answer, whichever way, frees the remote address's place.
  if (m_state == STATE_CONNECTING && state != STATE_CONNECTING) m_room->onAnswered(this);
  m_state = state;
}

void TcpRoomChannel::announce() {
  if (m_announced || m_state != STATE_CONNECTING) return;
  m_announced = true;
  Message connect = W::notification(W::CHANNEL_CONNECT, m_cid);
  W::setText(connect, W::ORIG_ADDR, m_origin.toString());
  _toAgent(connect);
}

bool TcpRoomChannel::isFinished() const {
  return m_state == STATE_CLOSED && !m_remote->isValid();
}

bool TcpRoomChannel::_toAgent(const Message& message) {
  TunnelSession* session = m_room->session();
  return session && session->send(message);
}

void TcpRoomChannel::ackConnect(bool connected) {
  if (m_state != STATE_CONNECTING) return;
  if (!connected) {
    _setState(STATE_CLOSED);
    _closeRemoteNow(false);
    return;
  }
  _setState(STATE_OPEN);
  // What is left of the greeting's allowance counts as handed out.
  m_reading = m_remote->receiveAllowance();
  m_remoteWindow = INITIAL_WINDOW;
  Message grant = W::notification(W::CHANNEL_RECV, m_cid);
  W::setNumber(grant, W::LENGTH, INITIAL_WINDOW);
  _toAgent(grant);
  _pump();
}

void TcpRoomChannel::agentSend(const Binary& data) {
  if (m_state != STATE_OPEN || data.isEmpty()) return;
  if (data.length() > m_remoteWindow) {
    // More than we granted: the agent ignores flow control, and buffering it would let one
    // channel grow without bound.
    ServerLog::line(u"tunnel",
                    u"channel " + String::valueOf(m_cid) + u" overran its window; disconnected");
    _setState(STATE_CLOSED);
    _toAgent(W::notification(W::CHANNEL_DISCONNECT, m_cid));
    _closeRemoteNow(true);
    return;
  }
  m_remoteWindow -= data.length();
  m_remote->send(data);
}

void TcpRoomChannel::agentGrant(long long length) {
  if (m_state == STATE_CLOSED || length <= 0) return;
  m_agentWindow += length;
  if (m_agentWindow > MAX_AGENT_WINDOW) m_agentWindow = MAX_AGENT_WINDOW;
  _pump();
}

void TcpRoomChannel::agentShutdown() {
  if (m_state == STATE_CLOSED || m_agentEnded) return;
  if (m_state == STATE_CONNECTING) {
    _setState(STATE_CLOSED);
    _closeRemoteNow(false);
    return;
  }
  // The agent finished sending: the remote sees the end once the pending bytes are written, and
  // its own bytes still go to the agent until it ends too. The channel closes with the remote
  // connection.
  m_agentEnded = true;
  m_remote->shutdownAfterSend();
}

void TcpRoomChannel::agentDisconnect() {
  if (m_state == STATE_CLOSED) return;
  _setState(STATE_CLOSED);
  _closeRemoteNow(true);
}

bool TcpRoomChannel::pullSlice(int maxBytes) {
  if (m_state != STATE_OPEN || !m_remote->isValid()) return false;
  if (m_remote->pullSlice(maxBytes) >= maxBytes) return true;
  // Nothing more for now: its own readable events take over again.
  if (m_remote->isValid()) m_remote->setReadPaused(false);
  return false;
}

bool TcpRoomChannel::_flushHeld() {
  if (m_held.isEmpty()) return true;
  const long long allowed = m_agentWindow < m_held.length() ? m_agentWindow : m_held.length();
  if (allowed > 0) {
    const int n = static_cast<int>(allowed);
    TunnelSession* session = m_room->session();
    if (session) session->sendData(m_cid, n == m_held.length() ? m_held : m_held.mid(0, n));
    m_agentWindow -= n;
    m_held = m_held.mid(n, m_held.length());
  }
  if (!m_held.isEmpty()) return false;
  if (m_endAfterHeld) {
    m_endAfterHeld = false;
    m_remoteEnded = true;
    _toAgent(W::notification(W::CHANNEL_SHUTDOWN, m_cid));
  }
  return true;
}

void TcpRoomChannel::_pump() {
  if (m_state != STATE_OPEN) return;
  if (!_flushHeld() || !m_remote->isValid()) return;
  long long limit = m_agentWindow < READ_STEP ? m_agentWindow : READ_STEP;
  long long want = limit - m_reading;
  if (want <= 0) return;
  if (m_remote->allowReceive(static_cast<int>(want))) m_reading += want;
}

void TcpRoomChannel::_onReceived(Binary& data) {
  if (m_state == STATE_CONNECTING) {
    m_held.append(data);
    return;
  }
  m_reading -= data.length();
  if (!m_held.isEmpty() || data.length() > m_agentWindow) {
    // Only the greeting's allowance can outrun the agent's window.
    m_held.append(data);
    _pump();
    return;
  }
  m_agentWindow -= data.length();
  TunnelSession* session = m_room->session();
  if (session) session->sendData(m_cid, data);
  _pump();
}

void TcpRoomChannel::_onSent(int bytes) {
  if (m_state != STATE_OPEN || m_agentEnded || bytes <= 0) return;
  m_unacked += bytes;
  if (m_unacked >= ACK_STEP) {
    Message ack = W::notification(W::CHANNEL_RECV, m_cid);
    W::setNumber(ack, W::LENGTH, m_unacked);
    m_remoteWindow += m_unacked;
    m_unacked = 0;
    _toAgent(ack);
  }
}

void TcpRoomChannel::_onReadEnded() {
  if (m_state == STATE_CONNECTING && m_held.isEmpty()) {
    // Ended before it said anything and before the game was even reached: it asks nothing, so
    // nobody waits for an answer. (A remote that sent a request first may well wait for the
    // answer over its half-closed stream; its end goes to the agent after the request.)
    _leftWaiting();
    return;
  }
  if (m_state == STATE_CONNECTING) {
    m_endAfterHeld = true;
    return;
  }
  if (m_state != STATE_OPEN || m_remoteEnded || m_endAfterHeld) return;
  if (!m_held.isEmpty()) {
    m_endAfterHeld = true;
    return;
  }
  m_remoteEnded = true;
  _toAgent(W::notification(W::CHANNEL_SHUTDOWN, m_cid));
}

void TcpRoomChannel::_leftWaiting() {
  _setState(STATE_CLOSED);
  m_held.clear();
  if (m_announced) _toAgent(W::notification(W::CHANNEL_DISCONNECT, m_cid));
  _closeRemoteNow(false);
}

void TcpRoomChannel::_onClosed() {
  if (m_state == STATE_CONNECTING) {
    _leftWaiting();
    return;
  }
  if (m_state == STATE_CLOSED) return;
  bool tell = m_state == STATE_OPEN && !m_remoteEnded;
  _setState(STATE_CLOSED);
  if (tell) _toAgent(W::notification(W::CHANNEL_SHUTDOWN, m_cid));
}

void TcpRoomChannel::_closeRemoteNow(bool reset) {
  if (!m_remote->isValid()) return;
  if (reset) m_remote->abort();
  m_remote->close();
}

}  // namespace server
}  // namespace gt
