/*
 * Relays datagrams between one public UDP port and the room's bound agent session. Each new sender
 * address gets a channel id from the server plus a last-seen time, and its datagrams go to the
 * agent as channel_send notifications carrying the sender address and payload. The agent's
 * channel_send commands go back out only to addresses already in the peer table. update reopens a
 * socket that has closed and, once per sweep interval, forgets peers silent longer than
 * PEER_IDLE_MS.
 */
#include "server/tunnel/UdpRoom.h"

#include "core/util/Clock.h"
#include "server/base/ServerLog.h"
#include "server/tunnel/TunnelServer.h"
#include "server/tunnel/TunnelSession.h"

namespace gt {
namespace server {

using core::Binary;
using core::String;
using W = TunnelWords;

namespace {
// The initial receive allowance; _onReceived grants back each datagram's length as it arrives.
const int RECEIVE_ALLOWANCE = 131072;
const int SWEEP_INTERVAL_MS = 10000;
}  // namespace

UdpRoom::UdpRoom(TunnelServer* server, const RoomConfig& config)
    : Room(server, config), m_sweepTimer(SWEEP_INTERVAL_MS) {}

UdpRoom::~UdpRoom() {}

bool UdpRoom::start(net::SocketEventSelector* selector, String* error) {
  m_selector = selector;
  // error must be non-null, since a failed bind writes through it.
  if (!_open()) {
    *error = u"room " + m_config.key + u": cannot bind UDP port " + String::valueOf(m_config.port);
    return false;
  }
  return true;
}

bool UdpRoom::_open() {
  // Building a new server object replaces any earlier socket, which lets update reopen on the same
  // address and port.
  m_socket.reset(new net::UdpSocketChannelServer(
      m_selector, net::SocketAddress(m_server->listenAddress(), m_config.port)));
  if (!m_socket->isValid()) return false;
  net::UdpSocketChannel* channel = m_socket->channel();
  channel->allowReceive(RECEIVE_ALLOWANCE);
  channel->onReceived = [this](Binary& data, const net::SocketAddress& from) {
    _onReceived(data, from);
  };
  return true;
}

void UdpRoom::_onReceived(Binary& data, const net::SocketAddress& from) {
  net::UdpSocketChannel* channel = m_socket->channel();
  // Reading never stops: the datagrams are dropped below instead when nobody can take them.
  channel->allowReceive(data.length());
  // With no live agent the datagram is dropped before any peer is created, so no channel id is
  // spent.
  if (!m_session || m_session->isFinished()) return;
  if (m_session->unsentBytes() >= AGENT_DROP_THRESHOLD) return;
  auto it = m_peers.find(from);
  if (it == m_peers.end()) {
    // A full table drops only datagrams from new addresses; known peers keep flowing.
    if (static_cast<int>(m_peers.size()) >= MAX_PEERS) return;
    // The 0 is overwritten on the next line, so the sweep never sees it.
    it = m_peers.emplace(from, Peer{m_server->nextCid(), 0}).first;
  }
  it->second.lastSeenMs = core::Clock::millis();
  Message message = W::notification(W::CHANNEL_SEND, it->second.cid);
  W::setText(message, W::ORIG_ADDR, from.toString());
  // The payload is swapped in rather than copied, which leaves data holding an empty Binary.
  message.set(W::BUFFER, Binary());
  message.find(W::BUFFER)->swap(data);
  m_session->send(message);
}

void UdpRoom::onAgentCommand(const String& command, const Message& message) {
  // Only channel_send is acted on; other channel commands are ignored in a UDP room.
  if (command != W::CHANNEL_SEND || !m_socket || !m_socket->isValid()) return;
  net::SocketAddress to;
  const Binary* buffer = message.find(W::BUFFER);
  if (!buffer || !W::address(message, W::TO_ADDR, &to)) return;
  // Only peers that reached the room get answers: the public socket must not become a way
  // to send datagrams anywhere.
  if (m_peers.find(to) == m_peers.end()) return;
  net::UdpSocketChannel* channel = m_socket->channel();
  // With MAX_QUEUED_DATAGRAMS already waiting, a new outgoing datagram is dropped rather than
  // queued.
  if (channel->queuedDatagrams() >= MAX_QUEUED_DATAGRAMS) return;
  channel->sendTo(*buffer, to);
}

void UdpRoom::update() {
  if (!m_sweepTimer.isExpired()) return;
  m_sweepTimer.restart();
  // m_selector is set only by start, so a room that was never started is not opened here.
  if (m_selector && !m_socket->isValid()) {
    // A receive error closed the socket; the room keeps its port.
    _open();
  }
  long long now = core::Clock::millis();
  for (auto it = m_peers.begin(); it != m_peers.end();) {
    // A peer last seen at 1,000,000 ms is erased at the first sweep after 1,900,000 ms.
    if (now - it->second.lastSeenMs > PEER_IDLE_MS) {
      it = m_peers.erase(it);
    } else {
      ++it;
    }
  }
}

void UdpRoom::_closeChannels() {
  // Later datagrams from a forgotten address get a fresh channel id.
  m_peers.clear();
}

}  // namespace server
}  // namespace gt
