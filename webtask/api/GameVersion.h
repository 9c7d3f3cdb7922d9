#pragma once
// A game version offered by the service ("enum_game_versions"). Value record, filled by
// ApiClient.

#include "core/lang/String.h"
#include "net/http/URL.h"

namespace webtask {

struct GameVersion {
  long long id = -1;
  bool is_active = false;
  gt::core::String number;  // the game's own version number text
  gt::core::String caption;
  gt::net::URL download_url;
  gt::net::URL upgrade_url;  // base address for the upgrade helper
};

}  // namespace webtask
