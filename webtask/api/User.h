#pragma once
// The logged-in account as the service reports it ("query_current_user"). Value record, filled
// by ApiClient; -1 identifier until filled.

#include "core/lang/DateTime.h"
#include "core/lang/String.h"

namespace webtask {

struct User {
  long long id = -1;
  gt::core::String name;  // the account name used to log in
  gt::core::String nick;  // display name
  int coin = 0;
  int room_capacity_card = 0;  // number of cards held, like the three below
  int room_join_card = 0;
  int global_chat_card = 0;
  int nick_change_card = 0;
  bool is_signed = false;  // already signed in today
  gt::core::DateTime create_time;
};

}  // namespace webtask
