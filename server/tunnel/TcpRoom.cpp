#include "server/tunnel/TcpRoom.h"

#include "server/tunnel/TunnelServer.h"
#include "server/tunnel/TunnelSession.h"

namespace gt {
namespace server {

using core::Binary;
using core::String;
using W = TunnelWords;

TcpRoom::TcpRoom(TunnelServer* server, const RoomConfig& config) : Room(server, config) {}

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
  return true;
}

void TcpRoom::_onAccepted(net::Socket* socket) {
  if (!m_session || m_session->isFinished() ||
      static_cast<int>(m_channels.size()) >= MAX_CHANNELS) {
    // Refused: a reset tells the remote at once instead of an orderly but empty stream.
    socket->setLinger(true, 0);
    return;
  }
  long long cid = m_server->nextCid();
  std::unique_ptr<TcpRoomChannel> channel(new TcpRoomChannel(this, cid, socket, m_selector));
  if (channel->state() == TcpRoomChannel::STATE_CLOSED) return;
  Message connect = W::notification(W::CHANNEL_CONNECT, cid);
  W::setText(connect, W::ORIG_ADDR, channel->origin().toString());
  m_channels[cid] = std::move(channel);
  m_session->send(connect);
}

TcpRoomChannel* TcpRoom::find(long long cid) const {
  auto it = m_channels.find(cid);
  return it == m_channels.end() ? nullptr : it->second.get();
}

void TcpRoom::onAgentCommand(const String& command, const Message& message) {
  long long cid = 0;
  if (!W::number(message, W::CID, &cid)) return;
  TcpRoomChannel* channel = find(cid);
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
  for (auto it = m_channels.begin(); it != m_channels.end();) {
    if (it->second->isFinished()) {
      it = m_channels.erase(it);
    } else {
      ++it;
    }
  }
}

void TcpRoom::_closeChannels() {
  m_channels.clear();
}

}  // namespace server
}  // namespace gt
