#pragma once
// An item of the map store ("enum_game_maps"). Value record, filled by ApiClient.

#include "core/lang/Array.h"
#include "core/lang/DateTime.h"
#include "core/lang/String.h"
#include "net/http/URL.h"

namespace webtask {

struct GameMap {
  long long id = -1;
  bool is_active = false;
  gt::core::String type;
  gt::core::Array<gt::core::String> version_numbers;  // game versions the map fits
  gt::core::String caption;
  int downloads = 0;
  gt::core::DateTime create_time;
  gt::net::URL download_url;
  gt::net::URL img_main_url;  // picture of the map
  gt::net::URL desc_url;      // description page
};

}  // namespace webtask
