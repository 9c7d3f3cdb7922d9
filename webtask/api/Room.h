#pragma once
// The full state of one room ("query_room"): its members and the tunnel that the forwarding
// engine opens for the host or a guest. Value record, filled by ApiClient.

#include "core/lang/Array.h"
#include "core/lang/DateTime.h"
#include "core/lang/String.h"
#include "webtask/api/Player.h"

namespace webtask {

struct Room {
  long long id = -1;
  long long game_version_id = -1;
  gt::core::String caption;
  int capacity = 0;
  bool has_pwd = false;
  Player host;  // keeps its -1 identifiers when the reply has no host dictionary
  gt::core::Array<Player> guests;
  gt::core::DateTime create_time;
  long long tunnel_server_id = -1;
  gt::core::String tunnel_protocol;
  gt::core::String tunnel_domain;  // host name of the room's tunnel server
  int tunnel_bind_port = 0;        // public port opened for this room
  gt::core::String tunnel_key;     // credential of the room's tunnel
  int tunnel_connect_port = 0;     // the tunnel server's control port
  int ping = 0;
};

}  // namespace webtask
