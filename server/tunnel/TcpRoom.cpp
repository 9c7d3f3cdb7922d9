#include "server/tunnel/TcpRoom.h"

#include "server/base/ServerLog.h"
#include "server/tunnel/TunnelServer.h"
#include "server/tunnel/TunnelSession.h"

namespace gt {
namespace server {

using core::Binary;
using core::String;
using W = TunnelWords;

TcpRoom::TcpRoom(TunnelServer* server, const RoomConfig& config)
    : Room(server, config),
      m_connections(server->limits().roomConnectionsPerAddress),
      m_waiting(server->limits().waitingPerAddress) {}

TcpRoom::~TcpRoom() {
  m_channels.clear();
}

bool TcpRoom::start(net::SocketEventSelector* selector, String* error) {
  m_selector = selector;
  m_accepter.reset(new net::TcpSocketAccepter(
      selector, net::SocketAddress(m_server->listenAddress(), m_config.port)));
  if (!m_accepter->isValid()) {
    *error =
        u"room " + m_config.key + u": cannot listen on TCP port " + String::valueOf(m_config.port);
    return false;
  }
  m_accepter->onAccepted = [this](net::Socket* socket) { _onAccepted(socket); };
  m_accepter->onBackoff = [](int error) {
    ServerLog::refusal(u"tunnel", u"out of descriptors, accepting paused",
                       u"players, errno " + String::valueOf(error));
  };
  return true;
}

void TcpRoom::_onAccepted(net::Socket* socket) {
  // Refused connections are reset: that tells the remote at once instead of an orderly but
  // empty stream.
  if (!m_session || m_session->isFinished()) {
    socket->setLinger(true, 0);
    return;
  }
  const net::SocketAddress from = socket->remoteAddress();
  const TunnelLimits& limits = m_server->limits();
  const char16_t* refusal = nullptr;
  if (static_cast<int>(m_channels.size()) >= limits.roomConnections) {
    refusal = u"too many connections to one room";
  } else if (!m_connections.tryAcquire(from.ip())) {
    refusal = u"too many connections to one room from one address";
  }
  if (refusal) {
    ServerLog::refusal(u"tunnel", refusal,
                       u"port " + String::valueOf(m_config.port) + u", " + from.toString());
    socket->setLinger(true, 0);
    return;
  }
  long long cid = m_server->nextCid();
  std::unique_ptr<TcpRoomChannel> channel(new TcpRoomChannel(this, cid, socket, m_selector));
  if (channel->state() == TcpRoomChannel::STATE_CLOSED) {
    m_connections.release(from.ip());
    return;
  }
  TcpRoomChannel* added = channel.get();
  m_channels[cid] = std::move(channel);
  if (m_waiting.tryAcquire(from.ip())) {
    added->announce();
  } else {
    // Each announced connection has the agent open a game connection: one address gets only a
    // few at a time, and the rest wait their turn here without holding up anybody else.
    ServerLog::refusal(u"tunnel",
                       u"players from one address beyond the waiting cap (queued, not refused)",
                       u"port " + String::valueOf(m_config.port) + u", " + from.toString());
    m_queued[from.ip()].push_back(cid);
  }
}

void TcpRoom::onAnswered(const TcpRoomChannel* channel) {
  if (!channel->announced()) return;
  const net::IpAddress ip = channel->origin().ip();
  m_waiting.release(ip);
  auto queue = m_queued.find(ip);
  while (queue != m_queued.end() && !queue->second.empty()) {
    TcpRoomChannel* next = find(queue->second.front());
    queue->second.pop_front();
    if (next && next->state() == TcpRoomChannel::STATE_CONNECTING && m_waiting.tryAcquire(ip)) {
      next->announce();
      break;
    }
  }
  if (queue != m_queued.end() && queue->second.empty()) m_queued.erase(queue);
}

TcpRoomChannel* TcpRoom::find(long long cid) const {
  auto it = m_channels.find(cid);
  return it == m_channels.end() ? nullptr : it->second.get();
}

void TcpRoom::onAgentCommand(const String& command, const Message& message) {
  long long cid = 0;
  if (!W::number(message, W::CID, &cid)) return;
  TcpRoomChannel* channel = find(cid);
  // One still queued here is unknown to the agent.
  if (channel && !channel->announced()) return;
  if (command == W::CHANNEL_ACK_CONNECT) {
    bool connected = W::text(message, W::CONNECTED) == u"true";
    if (channel) {
      channel->ackConnect(connected);
    } else if (connected) {
      // The remote left before the agent answered: tell the agent to drop its side.
      m_session->send(W::notification(W::CHANNEL_DISCONNECT, cid));
    }
  } else if (command == W::CHANNEL_SEND) {
    // Data for an id already closed here is normal (it was in flight); it is dropped.
    const Binary* buffer = message.find(W::BUFFER);
    if (channel && buffer) channel->agentSend(*buffer);
  } else if (command == W::CHANNEL_RECV) {
    long long length = 0;
    if (channel && W::number(message, W::LENGTH, &length)) channel->agentGrant(length);
  } else if (command == W::CHANNEL_SHUTDOWN) {
    if (channel) channel->agentShutdown();
  } else if (command == W::CHANNEL_DISCONNECT) {
    // Never answered for an unknown id: the agent answers unknown ids with this same
    // notification, and the two would echo forever.
    if (channel) channel->agentDisconnect();
  }
}

void TcpRoom::update() {
  if (m_accepter) m_accepter->resumeIfDue();
  bool erased = false;
  for (auto it = m_channels.begin(); it != m_channels.end();) {
    if (it->second->isFinished()) {
      m_connections.release(it->second->origin().ip());
      it = m_channels.erase(it);
      erased = true;
    } else {
      ++it;
    }
  }
  if (!erased) return;
  // Queued players who left are forgotten, so a queue never outgrows its address's cap.
  for (auto queue = m_queued.begin(); queue != m_queued.end();) {
    std::deque<long long>& cids = queue->second;
    for (auto it = cids.begin(); it != cids.end();) {
      it = m_channels.count(*it) ? it + 1 : cids.erase(it);
    }
    queue = cids.empty() ? m_queued.erase(queue) : std::next(queue);
  }
}

void TcpRoom::_closeChannels() {
  m_channels.clear();
  m_queued.clear();
  m_connections = AddressLimit(m_server->limits().roomConnectionsPerAddress);
  m_waiting = AddressLimit(m_server->limits().waitingPerAddress);
}

}  // namespace server
}  // namespace gt
