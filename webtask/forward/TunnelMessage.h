#pragma once
// Reading and writing the values of tunnel messages (UTF-8 texts, decimal integers, "true" /
// "false", "a.b.c.d:port" addresses) and their byte form. Stateless helpers for the tunnel
// channels.

#include "core/lang/Binary.h"
#include "core/lang/Dictionary.h"
#include "core/lang/String.h"
#include "net/socket/SocketAddress.h"

namespace webtask {

using Message = gt::core::Dictionary<gt::core::Binary>;

class TunnelMessage {
 public:
  // The value of key as text (UTF-8, a leading byte-order mark skipped); "" when absent.
  static gt::core::String text(const Message& message, const gt::core::String& key);
  // The value of key as a decimal integer with the runtime rules (absent or junk: 0).
  static int toInt(const Message& message, const gt::core::String& key);
  static long long toLongLong(const Message& message, const gt::core::String& key);
  // "a.b.c.d:port": the address before the first ":", the decimal port after it.
  static gt::net::SocketAddress toAddress(const Message& message, const gt::core::String& key);

  static void setText(Message& message, const gt::core::String& key, const gt::core::String& value);
  static void setInt(Message& message, const gt::core::String& key, long long value);
  static void setAddress(Message& message, const gt::core::String& key,
                         const gt::net::SocketAddress& value);

  // A message whose only entry is "do" = command.
  static Message command(const gt::core::String& command);
  // A notification of the TCP tunnel: "do" = command and "cid" = cid.
  static Message notification(const gt::core::String& command, long long cid);
};

}  // namespace webtask
