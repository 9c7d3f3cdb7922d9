/*
 * Checks each UTF-16 unit and refuses the name at the first separator, quote or 0 unit.
 */
#include "webtask/game/GameFileName.h"

namespace webtask {

using gt::core::String;

bool GameFileName::isSafe(const String& name) {
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (char16_t unit : name) {
    if (unit == 0 || unit == u'/' || unit == u'\\' || unit == u'"') return false;
  }
  return true;
}

}  // namespace webtask
