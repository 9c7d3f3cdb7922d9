#pragma once
// Guards names handed out by the service (game versions, maps, map pictures) before they become
// file or folder names, so that no name can reach outside the folder it is meant for.

#include "core/lang/String.h"

namespace webtask {

class GameFileName {
 public:
  // False for the empty name, a name holding a 0 unit, a "/" or "\" (which every absolute path
  // and every ".." segment inside a path needs), the names "." and "..", and a double quote (a name
  // in a folder that is written into command lines stays plain). Any thread.
  static bool isSafe(const gt::core::String& name);
};

}  // namespace webtask
