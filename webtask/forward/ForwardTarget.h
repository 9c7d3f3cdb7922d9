#pragma once
// Resolution of a forward target text "host:port" against a remote origin, shared by the TCP and
// UDP relays and the guest side. "loopback" means 127. followed by the first three numbers of the
// origin, so every remote player reaches the game from its own loopback address. Stateless.

#include "core/lang/String.h"
#include "net/socket/IpAddress.h"
#include "net/socket/SocketAddress.h"

namespace webtask {

class ForwardTarget {
 public:
  // The host part: the text before the first ":" (the whole text when there is none).
  static gt::core::String host(const gt::core::String& target);
  // The decimal value after the first ":" (empty or missing gives 0).
  static int port(const gt::core::String& target);

  // The target's address for a connection from origin; false (out untouched) when the host does
  // not resolve or the port is outside 1..65535 ("loopback:-1" is how a closed game port is
  // written, and must never turn into some other port).
  static bool resolve(const gt::core::String& target, const gt::net::SocketAddress& origin,
                      gt::net::SocketAddress* out);
  // The host alone: "loopback" mapping (when origin is valid), dotted quad, else DNS with a random
  // pick among the answers. The invalid address 0.0.0.0 when nothing fits.
  static gt::net::IpAddress resolveHost(const gt::core::String& host,
                                        const gt::net::SocketAddress& origin);
};

}  // namespace webtask
