#pragma once
// What one forward task relays: tunnel server "host:port", tunnel key, "TCP" or "UDP", and the
// local target "host:port" (host may be "loopback"). Value type, compared field by field.

#include "core/lang/String.h"

namespace webtask {

class ForwardOption {
 public:
  ForwardOption() = default;
  ForwardOption(const gt::core::String& server, const gt::core::String& key,
                const gt::core::String& protocol, const gt::core::String& target)
      : server(server), key(key), protocol(protocol), target(target) {}
  virtual ~ForwardOption() = default;
  ForwardOption(const ForwardOption&) = default;
  ForwardOption& operator=(const ForwardOption&) = default;

  bool operator==(const ForwardOption& other) const {
    return server == other.server && key == other.key && protocol == other.protocol &&
           target == other.target;
  }
  bool operator!=(const ForwardOption& other) const { return !(*this == other); }

  gt::core::String server;
  gt::core::String key;
  gt::core::String protocol;
  gt::core::String target;
};

}  // namespace webtask
