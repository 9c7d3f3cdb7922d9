#pragma once
// The tunnel component's settings: the control port agents connect to, the address every
// socket of the component binds, and the rooms served (from --room for now). Plain values.

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "net/socket/IpAddress.h"
#include "server/app/CommandLine.h"

namespace gt {
namespace server {

struct RoomConfig {
  core::String key;
  int port = 0;
  bool udp = false;
};

class TunnelOptions {
 public:
  static const int DEFAULT_TUNNEL_PORT = 7001;

  int tunnelPort = DEFAULT_TUNNEL_PORT;
  net::IpAddress address;  // 0.0.0.0 unless --address
  core::Array<RoomConfig> rooms;

  // Takes --tunnel-port, --address and every --room from the command line. False with a message
  // for a bad port, a bad address, a malformed room, or a key or port given twice.
  static bool fromCommandLine(CommandLine& commandLine, TunnelOptions* out, core::String* error);
  // "KEY=PORT" or "KEY=PORT/udp" (also "/tcp"); false for anything else.
  static bool parseRoom(const core::String& text, RoomConfig* out);
  // The option lines of the --help text.
  static core::String usage();
};

}  // namespace server
}  // namespace gt
