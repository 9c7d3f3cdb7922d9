#include "webtask/forward/TcpTunnelChannel.h"

#include <cstring>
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

namespace {

// A record's key or value as it lies in the frame.
struct View {
  const uint8_t* data = nullptr;
  int length = -1;
  bool is(const char* text) const {
    const int n = static_cast<int>(std::char_traits<char>::length(text));
    return length == n && std::memcmp(data, text, static_cast<size_t>(n)) == 0;
  }
  // Plain decimal digits only (1 to 18 of them); anything else is left to the general decoder.
  bool number(long long* out) const {
    if (length < 1 || length > 18) return false;
    long long value = 0;
    for (int i = 0; i < length; ++i) {
      if (data[i] < '0' || data[i] > '9') return false;
      value = value * 10 + (data[i] - '0');
    }
    *out = value;
    return true;
  }
};

// The entries of "do", "cid", "buffer" and "length" of a well-formed payload; false when any
// record is malformed (the general decoder then drops it) or a key is unexpected.
bool scanCommand(const uint8_t* p, int count, View* command, View* cid, View* buffer,
                 View* length) {
  int pos = 0;
  while (pos < count) {
    if (count - pos < 4 || p[pos] != 0xDA || p[pos + 1] != 0xDA || p[pos + 2] != 0 ||
        p[pos + 3] != 0) {
      return false;
    }
    const uint8_t* key = p + pos + 4;
    const uint8_t* end =
        static_cast<const uint8_t*>(std::memchr(key, 0, static_cast<size_t>(count - (pos + 4))));
    if (end == nullptr) return false;
    const int keyLength = static_cast<int>(end - key);
    const int at = static_cast<int>(end - p) + 1;
    if (count - at < 4) return false;
    const uint32_t size = static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
                          (static_cast<uint32_t>(p[at + 2]) << 16) |
                          (static_cast<uint32_t>(p[at + 3]) << 24);
    if (size > static_cast<uint32_t>(count - at - 4)) return false;
    View value{p + at + 4, static_cast<int>(size)};
    View name{key, keyLength};
    if (name.is("do")) {
      *command = value;
    } else if (name.is("cid")) {
      *cid = value;
    } else if (name.is("buffer")) {
      *buffer = value;
    } else if (name.is("length")) {
      *length = value;
    } else {
      return false;
    }
    pos = at + 4 + static_cast<int>(size);
  }
  return true;
}

}  // namespace

bool TcpTunnelChannel::onRawCommand(const uint8_t* payload, int length) {
  // The data path: "channel_send" and "channel_recv" make up nearly every frame, and go to their
  // handlers without a dictionary, so relaying allocates nothing per message.
  View command, cid, buffer, amount;
  if (!scanCommand(payload, length, &command, &cid, &buffer, &amount)) return false;
  long long id = 0;
  if (!cid.number(&id)) return false;
  if (command.is("channel_send") && buffer.length >= 0) {
    if (onSend) {
      m_payload.assign(buffer.data, buffer.length);
      onSend(id, m_payload);
      if (m_payload.capacity() > 1048576) Binary().swap(m_payload);
    }
    return true;
  }
  long long grant = 0;
  if (command.is("channel_recv") && amount.number(&grant) && grant <= 2147483647) {
    if (onRecv) onRecv(id, static_cast<int>(grant));
    return true;
  }
  return false;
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
  _notify("channel_recv", cid, "length", std::to_string(length));
}

void TcpTunnelChannel::shutdown(long long cid) {
  _notify("channel_shutdown", cid, nullptr, std::string());
}

void TcpTunnelChannel::disconnect(long long cid) {
  _notify("channel_disconnect", cid, nullptr, std::string());
}

void TcpTunnelChannel::_notify(Message&& message) {
  // Straight onto the connection: only a slice or two of data can be in front of it, and a
  // channel's "channel_shutdown" always follows the data that channel read before its end.
  if (!isOpen()) return;
  TunnelChannel::send(message);
  _checkQueue();
}

void TcpTunnelChannel::_notify(const char* command, long long cid, const char* key,
                               const std::string& value) {
  if (!isOpen()) return;
  m_head.clear();
  m_head.append(4, 0);
  gt::core::DictionaryCodec::appendRecord(
      m_head, "do", command, static_cast<int>(std::char_traits<char>::length(command)));
  const std::string id = std::to_string(cid);
  gt::core::DictionaryCodec::appendRecord(m_head, "cid", id.data(), static_cast<int>(id.size()));
  if (key) {
    gt::core::DictionaryCodec::appendRecord(m_head, key, value.data(),
                                            static_cast<int>(value.size()));
  }
  const uint32_t size = static_cast<uint32_t>(m_head.length());
  for (int i = 0; i < 4; ++i) m_head[i] = static_cast<uint8_t>(size >> (8 * i));
  connection()->sendParts(m_head.data(), m_head.length(), nullptr, 0);
  _checkQueue();
}

void TcpTunnelChannel::_checkQueue() {
  if (unsentBytes() > m_queueLimit) abort();
}

}  // namespace webtask
