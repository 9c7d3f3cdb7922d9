/*
 * Runs the tunnel's control endpoint and its rooms on the loop thread. start opens the agent
 * listener and the cross-thread call queue, then adds each configured room. Accepted agent
 * connections become TunnelSessions, and each is counted per source address until its first bind.
 * bindSession hands a room to a session and detaches any previous one. update runs queued calls on
 * every turn, but only every SWEEP_INTERVAL does it update the rooms and drop finished or
 * bind-overdue sessions.
 */
#include "server/tunnel/TunnelServer.h"

#include "core/util/Clock.h"
#include "server/base/ServerLog.h"
#include "server/tunnel/TcpRoom.h"
#include "server/tunnel/UdpRoom.h"

namespace gt {
namespace server {

using core::String;

namespace {
const char16_t* const LOG = u"tunnel";
}

TunnelServer::TunnelServer(const TunnelOptions& options)
    : m_options(options), m_unbound(options.limits.unboundPerAddress) {}

TunnelServer::~TunnelServer() {
  stop();
}

bool TunnelServer::start(net::SocketEventSelector* selector, String* error) {
  // The selector is kept first so that addRoom, called below, starts each room on it.
  m_selector = selector;
  m_accepter.reset(new net::TcpSocketAccepter(
      selector, net::SocketAddress(m_options.address, m_options.tunnelPort)));
  if (!m_accepter->isValid()) {
    *error = u"cannot listen on tunnel port " + String::valueOf(m_options.tunnelPort);
    return false;
  }
  m_accepter->onAccepted = [this](net::Socket* socket) { _onAccepted(socket); };
  m_accepter->onBackoff = [](int error) {
    ServerLog::refusal(LOG, u"out of descriptors, accepting paused",
                       u"agents, errno " + String::valueOf(error));
  };
  // Kept in an atomic so controlPort() can be read from any thread; with port 0 this is the port
  // the system picked.
  m_controlPort = controlAddress().port();
  m_calls.open(selector);
  ServerLog::line(LOG, u"listening for agents on " + controlAddress().toString());
  for (const RoomConfig& config : m_options.rooms) {
    // The first room that cannot be added ends start with its error, and the rooms added before it
    // stay in m_rooms.
    if (!addRoom(config, error)) return false;
  }
  return true;
}

net::SocketAddress TunnelServer::controlAddress() const {
  return m_accepter ? m_accepter->localAddress() : net::SocketAddress();
}

bool TunnelServer::addRoom(const RoomConfig& config, String* error) {
  if (m_rooms.count(config.key)) {
    *error = u"room " + config.key + u" exists already";
    return false;
  }
  std::unique_ptr<Room> room;
  if (config.udp) {
    room.reset(new UdpRoom(this, config));
  } else {
    room.reset(new TcpRoom(this, config));
  }
  // With no selector yet, the room is stored without being started; if start fails, the room is
  // dropped and nothing is stored.
  if (m_selector && !room->start(m_selector, error)) return false;
  ServerLog::line(LOG, u"room " + config.key + u": " + (config.udp ? u"UDP" : u"TCP") + u" port " +
                           String::valueOf(config.port));
  m_rooms[config.key] = std::move(room);
  return true;
}

bool TunnelServer::removeRoom(const String& key) {
  auto it = m_rooms.find(key);
  if (it == m_rooms.end()) return false;
  it->second->detach();
  m_rooms.erase(it);
  return true;
}

Room* TunnelServer::findRoom(const String& key) const {
  auto it = m_rooms.find(key);
  return it == m_rooms.end() ? nullptr : it->second.get();
}

void TunnelServer::_onAccepted(net::Socket* socket) {
  if (static_cast<int>(m_sessions.size()) >= m_options.limits.sessions) {
    ServerLog::refusal(LOG, u"too many agent connections", String::valueOf(m_sessions.size()));
    // A zero linger makes the socket's close a reset rather than a graceful end.
    socket->setLinger(true, 0);
    return;
  }
  const net::SocketAddress from = socket->remoteAddress();
  // Each accepted connection takes one unbound place for its IP. The place comes back on the first
  // bind (onFirstBind), in update when a never-bound session ends, or just below when the session
  // is finished at once.
  if (!m_unbound.tryAcquire(from.ip())) {
    // An idle flood from one address must not take the places of the hosts.
    ServerLog::refusal(LOG, u"too many agent connections from one address", from.toString());
    socket->setLinger(true, 0);
    return;
  }
  std::unique_ptr<TunnelSession> session(new TunnelSession(this, socket, m_selector));
  if (session->isFinished()) {
    m_unbound.release(from.ip());
    return;
  }
  m_sessions.push_back(std::move(session));
}

bool TunnelServer::bindSession(TunnelSession* session, const String& key, String* msg) {
  Room* room = findRoom(key);
  if (!room) {
    *msg = u"房间不存在";
    return false;
  }
  // Binding the same room again changes nothing; a session bound to another room is unbound from
  // it first.
  if (room->session() == session) return true;
  if (session->room()) unbindSession(session);
  TunnelSession* previous = room->session();
  if (previous) {
    // A reconnecting host must never be locked out by its own stale connection.
    room->detach();
    previous->closeGracefully();
    ServerLog::line(LOG, u"room " + key + u": taken over by " +
                             session->remoteAddress().toString() + u" from " +
                             previous->remoteAddress().toString());
  } else {
    ServerLog::line(LOG, u"room " + key + u": bound by " + session->remoteAddress().toString());
  }
  room->attach(session);
  return true;
}

void TunnelServer::onFirstBind(TunnelSession* session) {
  m_unbound.release(session->remoteAddress().ip());
}

void TunnelServer::unbindSession(TunnelSession* session) {
  Room* room = session->room();
  if (!room) return;
  room->detach();
  ServerLog::line(LOG, u"room " + room->key() + u": unbound");
}

void TunnelServer::update() {
  m_calls.runPending();
  if (m_accepter) m_accepter->resumeIfDue();
  // Called after every turn of the loop; with a thousand rooms and their connections a sweep on
  // every turn would cost more than the turn itself, and what ended can wait a moment to go.
  if (!m_sweepTimer.isExpired()) return;
  m_sweepTimer.restart();
  for (auto& entry : m_rooms) entry.second->update();
  const long long now = core::Clock::millis();
  // A finished session is removed by moving the last one into slot i and popping, so i advances
  // only when the session stays, and m_sessions keeps no order.
  for (size_t i = 0; i < m_sessions.size();) {
    TunnelSession* session = m_sessions[i].get();
    // An overdue session is aborted, and if that leaves it finished it is removed in this same
    // pass.
    if (!session->isFinished() && session->bindOverdue(now, m_options.limits.bindDeadlineMs)) {
      ServerLog::refusal(LOG, u"no bind in time", session->remoteAddress().toString());
      session->abort();
    }
    if (session->isFinished()) {
      // A session that ever bound gave its place back in onFirstBind, so only never-bound sessions
      // release here.
      if (!session->everBound()) m_unbound.release(session->remoteAddress().ip());
      m_sessions[i] = std::move(m_sessions.back());
      m_sessions.pop_back();
    } else {
      ++i;
    }
  }
}

void TunnelServer::stop() {
  m_calls.close();
  // Rooms detach before the sessions are destroyed. m_unbound is then rebuilt empty rather than
  // released address by address.
  for (auto& entry : m_rooms) entry.second->detach();
  m_sessions.clear();
  m_unbound = AddressLimit(m_options.limits.unboundPerAddress);
  m_rooms.clear();
  m_accepter.reset();
  m_selector = nullptr;
}

}  // namespace server
}  // namespace gt
