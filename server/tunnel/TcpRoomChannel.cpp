#include "server/tunnel/TcpRoomChannel.h"

#include "server/app/ServerLog.h"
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
    TunnelSession* session = m_room->session();
    return session == nullptr || session->rotation()->mayRead(this);
  };
  m_remote->onSent = [this](int bytes) { _onSent(bytes); };
  m_remote->onClosed = [this]() { _onClosed(); };
  // A remote player may end its side and still wait for the answer: the end goes to the agent
  // at once and the agent's bytes keep flowing until its side ends too.
  m_remote->setHalfClose(true);
  m_remote->onReadEnded = [this]() { _onReadEnded(); };
}

TcpRoomChannel::~TcpRoomChannel() {
  // Destruction closes the socket without callbacks; the agent hears of it from detach.
  m_remote->onClosed = nullptr;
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
    m_state = STATE_CLOSED;
    _closeRemoteNow(false);
    return;
  }
  m_state = STATE_OPEN;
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
    m_state = STATE_CLOSED;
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
    m_state = STATE_CLOSED;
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
  m_state = STATE_CLOSED;
  _closeRemoteNow(true);
}

bool TcpRoomChannel::pullSlice(int maxBytes) {
  if (m_state != STATE_OPEN || !m_remote->isValid()) return false;
  if (m_remote->pullSlice(maxBytes) >= maxBytes) return true;
  // Nothing more for now: its own readable events take over again.
  if (m_remote->isValid()) m_remote->setReadPaused(false);
  return false;
}

void TcpRoomChannel::_pump() {
  if (m_state != STATE_OPEN || !m_remote->isValid()) return;
  long long limit = m_agentWindow < READ_STEP ? m_agentWindow : READ_STEP;
  long long want = limit - m_reading;
  if (want <= 0) return;
  if (m_remote->allowReceive(static_cast<int>(want))) m_reading += want;
}

void TcpRoomChannel::_onReceived(Binary& data) {
  m_reading -= data.length();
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
  if (m_state != STATE_OPEN || m_remoteEnded) return;
  m_remoteEnded = true;
  _toAgent(W::notification(W::CHANNEL_SHUTDOWN, m_cid));
}

void TcpRoomChannel::_onClosed() {
  if (m_state == STATE_CLOSED) return;
  bool tell = m_state == STATE_OPEN && !m_remoteEnded;
  m_state = STATE_CLOSED;
  if (tell) _toAgent(W::notification(W::CHANNEL_SHUTDOWN, m_cid));
}

void TcpRoomChannel::_closeRemoteNow(bool reset) {
  if (!m_remote->isValid()) return;
  if (reset) m_remote->abort();
  m_remote->close();
}

}  // namespace server
}  // namespace gt
