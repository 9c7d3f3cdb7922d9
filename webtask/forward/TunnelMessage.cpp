/*
 * Converts message entries between their stored UTF-8 bytes and typed values. Every reader goes
 * through text(), so an absent key reads as an empty string, then as 0 or as an address with port
 * 0. Every writer stores UTF-8 bytes, and notification() adds a decimal cid to a command.
 */
#include "webtask/forward/TunnelMessage.h"

#include "net/socket/IpAddress.h"

using gt::core::Binary;
using gt::core::String;
using gt::net::IpAddress;
using gt::net::SocketAddress;

namespace webtask {

String TunnelMessage::text(const Message& message, const String& key) {
  const Binary* value = message.find(key);
  return value ? String::fromUtf8(*value) : String();
}

int TunnelMessage::toInt(const Message& message, const String& key) {
  return text(message, key).toInt();
}

long long TunnelMessage::toLongLong(const Message& message, const String& key) {
  return text(message, key).toLongLong();
}

SocketAddress TunnelMessage::toAddress(const Message& message, const String& key) {
  const String value = text(message, key);
  const int colon = value.indexOf(u':');
  const String ip = colon < 0 ? value : value.left(colon);
  const int port = colon < 0 ? 0 : value.mid(colon + 1, value.length()).toInt();
  return SocketAddress(IpAddress(ip), static_cast<uint16_t>(port));
}

void TunnelMessage::setText(Message& message, const String& key, const String& value) {
  message.set(key, value.toUtf8());
}

void TunnelMessage::setInt(Message& message, const String& key, long long value) {
  message.set(key, String::valueOf(value).toUtf8());
}

void TunnelMessage::setAddress(Message& message, const String& key, const SocketAddress& value) {
  message.set(key, value.toString().toUtf8());
}

Message TunnelMessage::command(const String& command) {
  Message message;
  setText(message, u"do", command);
  return message;
}

Message TunnelMessage::notification(const String& command, long long cid) {
  Message message = TunnelMessage::command(command);
  setInt(message, u"cid", cid);
  return message;
}

}  // namespace webtask
