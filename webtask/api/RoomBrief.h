#pragma once
// One row of the room hall ("enum_room_briefs"). Value record, filled by ApiClient.

#include "core/lang/DateTime.h"
#include "core/lang/String.h"

namespace webtask {

struct RoomBrief {
  long long id = -1;
  gt::core::String caption;
  int capacity = 0;  // maximum number of players
  bool has_pwd = false;
  long long game_version_id = -1;
  int guests = 0;  // number of guests present
  int host_status = 0;
  int ping = 0;  // host's reported delay in milliseconds
  gt::core::DateTime create_time;
};

}  // namespace webtask
