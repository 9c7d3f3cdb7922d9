#pragma once
// The words of the tunnel protocol as the server speaks them, and the value conversions of its
// messages (UTF-8 texts, decimal numbers, "a.b.c.d:port" addresses). Stateless helpers.

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "net/socket/SocketAddress.h"

namespace gt {
namespace server {

using Message = core::Dictionary<core::Binary>;

class TunnelWords {
 public:
  // Keys.
  static const char16_t* const DO;
  static const char16_t* const CODE;
  static const char16_t* const MSG;
  static const char16_t* const KEY;
  static const char16_t* const SLEEP;
  static const char16_t* const CID;
  static const char16_t* const ORIG_ADDR;
  static const char16_t* const TO_ADDR;
  static const char16_t* const BUFFER;
  static const char16_t* const LENGTH;
  static const char16_t* const CONNECTED;
  // Commands.
  static const char16_t* const BIND;
  static const char16_t* const UNBIND;
  static const char16_t* const PING;
  static const char16_t* const CHANNEL_CONNECT;
  static const char16_t* const CHANNEL_ACK_CONNECT;
  static const char16_t* const CHANNEL_SEND;
  static const char16_t* const CHANNEL_RECV;
  static const char16_t* const CHANNEL_SHUTDOWN;
  static const char16_t* const CHANNEL_DISCONNECT;

  // The value of key as text (a leading byte-order mark skipped); "" when absent.
  static core::String text(const Message& message, const core::String& key);
  // Decimal value of key; false when absent or not a plain (optionally signed) decimal number
  // that fits in 64 bits.
  static bool number(const Message& message, const core::String& key, long long* out);
  // "a.b.c.d:port" with a dotted quad and a port 0..65535; false for anything else.
  static bool address(const Message& message, const core::String& key, net::SocketAddress* out);

  static void setText(Message& message, const core::String& key, const core::String& value);
  static void setNumber(Message& message, const core::String& key, long long value);

  // {"do": command, "cid": cid}.
  static Message notification(const core::String& command, long long cid);
  // A response: {"code": code} plus "msg" when msg is not empty.
  static Message response(int code, const core::String& msg);
};

}  // namespace server
}  // namespace gt
