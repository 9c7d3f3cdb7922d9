#pragma once
// A service announcement shown in the main window ("load_broadcasts"). Value record, filled by
// ApiClient.

#include "core/lang/String.h"

namespace webtask {

struct Broadcast {
  gt::core::String title;
  gt::core::String url;
  gt::core::String color;  // a style-sheet colour text
};

}  // namespace webtask
