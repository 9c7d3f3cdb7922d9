#include "server/tunnel/TunnelSession.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>

#include "core/lang/DictionaryCodec.h"
#include "core/util/Clock.h"
#include "server/base/ServerLog.h"
#include "server/tunnel/Room.h"
#include "server/tunnel/TunnelServer.h"

namespace gt {
namespace server {

using core::Binary;
using core::String;
using W = TunnelWords;

TunnelSession::TunnelSession(TunnelServer* server, net::Socket* accepted,
                             net::SocketEventSelector* selector)
    : m_server(server) {
  accepted->setNoDelay(true);
  // Kernel buffers of the agent's size: bytes queued in a large send buffer would wait in front
  // of every other channel's small messages.
  accepted->setSendBufferSize(65536);
  accepted->setReceiveBufferSize(65536);
  // And little of it unsent: the remote players' bytes wait in their own sockets, where the
  // turns are fair, rather than in front of every other channel's messages.
  accepted->setNotSentLowWater(NOT_SENT_LOW_WATER);
  // Until it binds, a connection's frames stay small: nobody without a key makes the server
  // hold a large frame.
  m_channel.reset(new net::SizeHeaderTcpSocketChannel(
      accepted, selector, server->limits().unboundFrameLimit, COMPACT_STEP));
  m_openedMs = core::Clock::millis();
  if (!m_channel->isValid()) {
    m_finished = true;
    return;
  }
  m_remote = m_channel->remoteAddress();
  // Kept small: a thousand idle agents must not each pin a large buffer.
  m_channel->setReceiveKeepLimit(16384);
  m_channel->setSendKeepLimit(16384);
  m_channel->setReadChunk(READ_CHUNK);
  m_rotation.reset(new net::ReadRotation(m_channel.get()));
  m_channel->onFrame = [this](const uint8_t* payload, int length) { _onPacket(payload, length); };
  m_channel->onClosed = [this]() { _onClosed(); };
  m_channel->onReceived = [this](Binary& chunk) { _onChunk(chunk); };
}

void TunnelSession::_onChunk(Binary& chunk) {
  if (m_channel->feed(chunk) || m_everBound) return;
  ServerLog::refusal(u"tunnel", u"oversized or broken frame before bind", m_remote.toString());
}

TunnelSession::~TunnelSession() {
  if (m_room) m_server->unbindSession(this);
  m_rotation.reset();
}

bool TunnelSession::send(const Message& message) {
  if (m_finished || !m_channel->isValid()) return false;
  if (!m_channel->sendPacket(core::DictionaryCodec::encode(message))) return false;
  return _checkOutput();
}

bool TunnelSession::sendData(long long cid, const Binary& data) {
  if (m_finished || !m_channel->isValid()) return false;
  m_head.clear();
  m_head.append(4, 0);
  core::DictionaryCodec::appendRecord(m_head, "do", "channel_send", 12);
  const std::string id = std::to_string(cid);
  core::DictionaryCodec::appendRecord(m_head, "cid", id.data(), static_cast<int>(id.size()));
  core::DictionaryCodec::appendRecordHead(m_head, "buffer", data.length());
  const uint32_t size = static_cast<uint32_t>(m_head.length() + data.length());
  for (int i = 0; i < 4; ++i) m_head[i] = static_cast<uint8_t>(size >> (8 * i));
  if (!m_channel->sendParts(m_head.data(), m_head.length(), data.data(), data.length())) {
    return false;
  }
  return _checkOutput();
}

bool TunnelSession::_checkOutput() {
  int limit = OUTPUT_LIMIT;
  if (m_room) limit += OUTPUT_PER_CHANNEL * m_room->channelCount();
  if (m_channel->unsentBytes() > limit) {
    // The agent stopped reading; holding its output any longer would only grow memory.
    ServerLog::line(u"tunnel", u"agent " + m_remote.toString() + u" stopped reading; dropped");
    m_channel->abort();
    return false;
  }
  return true;
}

int TunnelSession::roundTripMs() const {
  if (!m_channel->isValid()) return -1;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(m_channel->socket().handle(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
  return static_cast<int>((info.tcpi_rtt + 500) / 1000);
}

int TunnelSession::unsentBytes() const {
  return m_channel->isValid() ? m_channel->unsentBytes() : 0;
}

void TunnelSession::closeGracefully() {
  if (m_channel->isValid()) m_channel->closeAfterSend();
}

void TunnelSession::abort() {
  m_aborted = true;
  if (m_channel->isValid()) m_channel->abort();
}

void TunnelSession::_onClosed() {
  m_finished = true;
  if (m_room) m_server->unbindSession(this);
}

void TunnelSession::_onPacket(const uint8_t* payload, int length) {
  Message message;
  if (!core::DictionaryCodec::decode(payload, length, message)) {
    // A message cut short would act as a different, truncated command.
    ServerLog::line(u"tunnel", u"agent " + m_remote.toString() + u": malformed message of " +
                                   String::valueOf(length) + u" bytes dropped");
    return;
  }
  // Responses come only from the server; an agent's stray one is dropped.
  if (message.contains(W::CODE)) return;
  String command = W::text(message, W::DO);
  if (command.isEmpty()) return;

  if (command == W::BIND) {
    String msg;
    if (m_server->bindSession(this, W::text(message, W::KEY), &msg)) {
      if (!m_everBound) {
        m_everBound = true;
        m_channel->setFrameLimit(FRAME_LIMIT);
        m_server->onFirstBind(this);
      }
      Message reply = W::response(0, String());
      W::setNumber(reply, W::SLEEP, 0);
      send(reply);
    } else {
      send(W::response(1, msg));
    }
  } else if (command == W::UNBIND) {
    m_server->unbindSession(this);
    send(W::response(0, String()));
  } else if (command == W::PING) {
    send(W::response(0, String()));
  } else if (command.startsWith(u"channel_")) {
    if (m_room) m_room->onAgentCommand(command, message);
  } else {
    // An unknown request still gets an answer, so an agent waiting for one is not left
    // hanging until its timeout.
    send(W::response(1, u"未知命令: " + command));
  }
}

}  // namespace server
}  // namespace gt
