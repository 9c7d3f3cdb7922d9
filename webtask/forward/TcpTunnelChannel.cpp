#include "webtask/forward/TcpTunnelChannel.h"

#include <string>

#include "core/lang/DictionaryCodec.h"
#include "net/channel/SizeHeaderTcpSocketChannel.h"

using gt::core::Binary;
using gt::core::String;

namespace webtask {

TcpTunnelChannel::TcpTunnelChannel(const String& serverAddress, const ForwardTimings& timings)
    : TunnelChannel(serverAddress, timings) {
  if (connection()) {
    m_rotation.reset(new gt::net::ReadRotation(connection(), FAIR_ROOM, FAIR_SLICE));
  }
}

TcpTunnelChannel::~TcpTunnelChannel() {
  m_rotation.reset();
}

void TcpTunnelChannel::onMessage(Message&& message, Reply reply) {
  const String command = TunnelMessage::text(message, u"do");
  if (command == u"channel_connect") {
    if (onConnect) {
      onConnect(TunnelMessage::toLongLong(message, u"cid"),
                TunnelMessage::toAddress(message, u"orig_addr"));
    }
  } else if (command == u"channel_send") {
    if (onSend) {
      Binary* buffer = message.find(u"buffer");
      onSend(TunnelMessage::toLongLong(message, u"cid"), buffer ? *buffer : Binary());
    }
  } else if (command == u"channel_recv") {
    if (onRecv) {
      onRecv(TunnelMessage::toLongLong(message, u"cid"), TunnelMessage::toInt(message, u"length"));
    }
  } else if (command == u"channel_shutdown") {
    if (onShutdown) onShutdown(TunnelMessage::toLongLong(message, u"cid"));
  } else if (command == u"channel_disconnect") {
    if (onDisconnect) onDisconnect(TunnelMessage::toLongLong(message, u"cid"));
  } else {
    TunnelChannel::onMessage(std::move(message), std::move(reply));
  }
}

void TcpTunnelChannel::ackConnect(long long cid, bool connected) {
  Message message = TunnelMessage::notification(u"channel_ack_connect", cid);
  TunnelMessage::setText(message, u"connected", String::fromBool(connected));
  _notify(std::move(message));
}

void TcpTunnelChannel::send(long long cid, const Binary& data) {
  if (!isOpen()) return;
  // Built by hand rather than through a dictionary: the payload goes from the read buffer to the
  // socket without a copy of its own.
  m_head.clear();
  m_head.append(4, 0);
  gt::core::DictionaryCodec::appendRecord(m_head, "do", "channel_send", 12);
  const std::string id = std::to_string(cid);
  gt::core::DictionaryCodec::appendRecord(m_head, "cid", id.data(), static_cast<int>(id.size()));
  gt::core::DictionaryCodec::appendRecordHead(m_head, "buffer", data.length());
  const uint32_t size = static_cast<uint32_t>(m_head.length() + data.length());
  for (int i = 0; i < 4; ++i) m_head[i] = static_cast<uint8_t>(size >> (8 * i));
  connection()->sendParts(m_head.data(), m_head.length(), data.data(), data.length());
  if (m_head.capacity() > 1024) gt::core::Binary().swap(m_head);
  _checkQueue();
}

void TcpTunnelChannel::recv(long long cid, int length) {
  Message message = TunnelMessage::notification(u"channel_recv", cid);
  TunnelMessage::setInt(message, u"length", length);
  _notify(std::move(message));
}

void TcpTunnelChannel::shutdown(long long cid) {
  _notify(TunnelMessage::notification(u"channel_shutdown", cid));
}

void TcpTunnelChannel::disconnect(long long cid) {
  _notify(TunnelMessage::notification(u"channel_disconnect", cid));
}

void TcpTunnelChannel::_notify(Message&& message) {
  // Straight onto the connection: only a slice or two of data can be in front of it, and a
  // channel's "channel_shutdown" always follows the data that channel read before its end.
  if (!isOpen()) return;
  TunnelChannel::send(message);
  _checkQueue();
}

void TcpTunnelChannel::_checkQueue() {
  if (unsentBytes() > m_queueLimit) abort();
}

}  // namespace webtask
