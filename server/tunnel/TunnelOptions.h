#pragma once
// The tunnel component's settings: the control port agents connect to, the address every
// socket of the component binds, and the rooms served (from --room for now). Plain values.

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "net/socket/IpAddress.h"
#include "server/base/CommandLine.h"

namespace gt {
namespace server {

struct RoomConfig {
  core::String key;
  int port = 0;
  bool udp = false;
};

// What the tunnel grants a connection before it proved anything, and what one source address
// may hold, so that nobody without a room's key can take what the rooms need. The values suit
// friends behind one NAT address (several hosts, several players each); tests set small ones.
struct TunnelLimits {
  // Agent connections in all, and those from one source address that have not bound a room
  // yet (a bound one proved it holds a key).
  int sessions = 1024;
  int unboundPerAddress = 32;
  // A connection that has not bound a room yet: its largest frame ("bind" and "ping" take well
  // under a hundred bytes) and the time it has to bind.
  int unboundFrameLimit = 4096;
  int bindDeadlineMs = 10000;
  // Remote connections held by one room, in all and from one source address, and those of one
  // address still waiting for the agent's answer (each makes the agent open a game connection).
  int roomConnections = 4096;
  int roomConnectionsPerAddress = 256;
  int waitingPerAddress = 16;
};

class TunnelOptions {
 public:
  static const int DEFAULT_TUNNEL_PORT = 7001;

  int tunnelPort = DEFAULT_TUNNEL_PORT;
  net::IpAddress address;  // 0.0.0.0 unless --address
  core::Array<RoomConfig> rooms;
  TunnelLimits limits;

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
