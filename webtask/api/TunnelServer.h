#pragma once
// A tunnel server that rooms can be created on ("enum_tunnel_servers"). Value record, filled by
// ApiClient.

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace webtask {

struct TunnelServer {
  long long id = -1;
  bool is_active = false;
  gt::core::String caption;
  gt::core::String desc;
  int level = 0;
  gt::core::String level_desc;
  gt::core::Array<gt::core::String> accept_types;  // sent as one ";"-separated text
  gt::core::String domain;                         // host name for delay measurement and connection
  int connect_port = 0;
};

}  // namespace webtask
