#pragma once
// The command line of vantorel-relay: "host" (serve a local game through a tunnel server) or
// "guest" (listen locally and relay to a room's public port). Plain values.

#include "core/lang/String.h"
#include "net/socket/SocketAddress.h"

namespace gt {
namespace server {

class RelayOptions {
 public:
  enum Mode { MODE_NONE = 0, MODE_HOST = 1, MODE_GUEST = 2 };

  int mode = MODE_NONE;
  bool help = false;
  // host
  core::String server;  // "host:port" of the tunnel control endpoint
  core::String key;
  int targetPort = -1;
  core::String protocol = u"TCP";
  // guest
  core::String target;  // "host:port" of the room's public port
  net::SocketAddress listen = net::SocketAddress(net::IpAddress(0x7f000001u), 25501);

  // False with a message for anything malformed or missing; help set means print usage.
  static bool parse(int argc, const char* const* argv, RelayOptions* out, core::String* error);
  static core::String usage();
  // "host:port" with a non-empty host and a port 1..65535.
  static bool isHostPort(const core::String& text);
};

}  // namespace server
}  // namespace gt
