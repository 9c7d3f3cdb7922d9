#include "webtask/forward/TcpTunnelChannel.h"

using gt::core::Binary;
using gt::core::String;

namespace webtask {

TcpTunnelChannel::TcpTunnelChannel(const String& serverAddress, const ForwardTimings& timings)
    : TunnelChannel(serverAddress, timings) {}

TcpTunnelChannel::~TcpTunnelChannel() = default;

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
  _queuedSend(std::move(message), 0);
}

void TcpTunnelChannel::send(long long cid, const Binary& data) {
  Message message = TunnelMessage::notification(u"channel_send", cid);
  message.set(u"buffer", data);
  _queuedSend(std::move(message), data.length());
}

void TcpTunnelChannel::recv(long long cid, int length) {
  Message message = TunnelMessage::notification(u"channel_recv", cid);
  TunnelMessage::setInt(message, u"length", length);
  _queuedSend(std::move(message), 0);
}

void TcpTunnelChannel::shutdown(long long cid) {
  _queuedSend(TunnelMessage::notification(u"channel_shutdown", cid), 0);
}

void TcpTunnelChannel::disconnect(long long cid) {
  _queuedSend(TunnelMessage::notification(u"channel_disconnect", cid), 0);
}

void TcpTunnelChannel::_queuedSend(Message&& message, int payloadBytes) {
  if (!isOpen()) return;
  // Only an empty queue lets a message pass: a later notification must never overtake earlier
  // data of the same channel.
  if (m_queue.isEmpty() && unsentBytes() < SEND_HIGH_WATER) {
    TunnelChannel::send(message);
    return;
  }
  if (m_queuedBytes + payloadBytes > QUEUE_LIMIT) {
    m_queue.clear();
    m_queuedBytes = 0;
    abort();
    return;
  }
  m_queue.push(std::make_pair(std::move(message), payloadBytes));
  m_queuedBytes += payloadBytes;
}

void TcpTunnelChannel::onConnectionSent() {
  std::pair<Message, int> item;
  while (!m_queue.isEmpty() && unsentBytes() < SEND_HIGH_WATER && isOpen()) {
    m_queue.pop(item);
    m_queuedBytes -= item.second;
    TunnelChannel::send(item.first);
  }
}

}  // namespace webtask
