/*
 * Converts message values between the bytes a Message holds and the UTF-8 texts, signed 64-bit
 * numbers and IPv4 socket addresses the tunnel code uses, and builds the two message shapes the
 * server sends. The readers text, number and address fail softly on absent or malformed values,
 * giving empty text or false, and leave out untouched on failure. The writers setText and
 * setNumber store UTF-8 bytes in exactly the forms text and number read back, and notification and
 * response are built from them. No state is kept beyond the constant words.
 */
#include "server/tunnel/TunnelWords.h"

#include <climits>

#include "net/socket/IpAddress.h"

namespace gt {
namespace server {

using core::Binary;
using core::String;

// These literal texts are compared against decoded agent messages, so changing one changes the
// wire protocol.
const char16_t* const TunnelWords::DO = u"do";
const char16_t* const TunnelWords::CODE = u"code";
const char16_t* const TunnelWords::MSG = u"msg";
const char16_t* const TunnelWords::KEY = u"key";
const char16_t* const TunnelWords::SLEEP = u"sleep";
const char16_t* const TunnelWords::CID = u"cid";
const char16_t* const TunnelWords::ORIG_ADDR = u"orig_addr";
const char16_t* const TunnelWords::TO_ADDR = u"to_addr";
const char16_t* const TunnelWords::BUFFER = u"buffer";
const char16_t* const TunnelWords::LENGTH = u"length";
const char16_t* const TunnelWords::CONNECTED = u"connected";
const char16_t* const TunnelWords::BIND = u"bind";
const char16_t* const TunnelWords::UNBIND = u"unbind";
const char16_t* const TunnelWords::PING = u"ping";
const char16_t* const TunnelWords::CHANNEL_CONNECT = u"channel_connect";
const char16_t* const TunnelWords::CHANNEL_ACK_CONNECT = u"channel_ack_connect";
const char16_t* const TunnelWords::CHANNEL_SEND = u"channel_send";
const char16_t* const TunnelWords::CHANNEL_RECV = u"channel_recv";
const char16_t* const TunnelWords::CHANNEL_SHUTDOWN = u"channel_shutdown";
const char16_t* const TunnelWords::CHANNEL_DISCONNECT = u"channel_disconnect";

// An absent key and an empty value both give an empty String, so callers cannot tell them apart.
String TunnelWords::text(const Message& message, const String& key) {
  const Binary* value = message.find(key);
  if (!value) return String();
  // EF BB BF is the UTF-8 byte-order mark; only a leading one is stripped, and one elsewhere stays
  // in the text.
  if (value->length() >= 3 && value->at(0) == 0xEF && value->at(1) == 0xBB &&
      value->at(2) == 0xBF) {
    return String::fromUtf8(value->mid(3, value->length()));
  }
  return String::fromUtf8(*value);
}

bool TunnelWords::number(const Message& message, const String& key, long long* out) {
  const Binary* value = message.find(key);
  // The longest valid value is LLONG_MIN written with its sign, 20 characters, so anything longer
  // is refused before parsing.
  if (!value || value->isEmpty() || value->length() > 20) return false;
  int i = 0;
  bool negative = false;
  if (value->at(0) == '-' || value->at(0) == '+') {
    negative = value->at(0) == '-';
    i = 1;
  }
  // A lone sign with no digits after it is refused.
  if (i >= value->length()) return false;
  unsigned long long magnitude = 0;
  for (; i < value->length(); ++i) {
    uint8_t c = value->at(i);
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    // LLONG_MAX + 1 is the magnitude of LLONG_MIN, the largest a negative value may reach.
    if (magnitude > static_cast<unsigned long long>(LLONG_MAX) + 1) return false;
  }
  // Without a minus sign the limit is one lower: 9223372036854775808 is refused here, while
  // -9223372036854775808 is accepted.
  if (!negative && magnitude > static_cast<unsigned long long>(LLONG_MAX)) return false;
  // Negating in unsigned arithmetic turns magnitude 9223372036854775808 into LLONG_MIN without
  // signed overflow; a null out only validates.
  if (out) {
    *out = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
  }
  return true;
}

bool TunnelWords::address(const Message& message, const String& key, net::SocketAddress* out) {
  // Reading through text skips a byte-order mark, and an absent key gives an empty string that
  // fails the colon check.
  String value = text(message, key);
  // The first colon splits host from port; any later colon lands in the port and fails the digit
  // check.
  int colon = value.indexOf(u':');
  if (colon < 0) return false;
  String host = value.left(colon);
  String port = value.mid(colon + 1, value.length());
  if (!net::IpAddress::isDottedQuad(host) || port.isEmpty() || port.length() > 5) return false;
  int portValue = 0;
  for (char16_t c : port) {
    if (c < u'0' || c > u'9') return false;
    portValue = portValue * 10 + (c - u'0');
  }
  if (portValue > 65535) return false;
  if (out) *out = net::SocketAddress(net::IpAddress(host), portValue);
  return true;
}

void TunnelWords::setText(Message& message, const String& key, const String& value) {
  // No byte-order mark is written; text reads the bytes back unchanged.
  message.set(key, value.toUtf8());
}

void TunnelWords::setNumber(Message& message, const String& key, long long value) {
  // Written as plain decimal text, the form number parses.
  message.set(key, String::valueOf(value).toUtf8());
}

Message TunnelWords::notification(const String& command, long long cid) {
  Message message;
  setText(message, DO, command);
  setNumber(message, CID, cid);
  return message;
}

Message TunnelWords::response(int code, const String& msg) {
  Message message;
  setNumber(message, CODE, code);
  // An empty msg leaves the key out entirely rather than storing empty bytes.
  if (!msg.isEmpty()) setText(message, MSG, msg);
  return message;
}

}  // namespace server
}  // namespace gt
