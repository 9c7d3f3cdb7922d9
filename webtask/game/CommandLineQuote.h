#pragma once
// Quotes one argument for a command line that a child process splits by the Windows rules, so a
// path or a player's nick always arrives as exactly one argument, whatever it contains.

#include "core/lang/String.h"

namespace webtask {

class CommandLineQuote {
 public:
  // The text in double quotes; inner quotes become \" and backslashes in front of a quote or at
  // the end are doubled. A text without quotes or trailing backslashes is only enclosed. Any
  // thread.
  static gt::core::String quote(const gt::core::String& text);
};

}  // namespace webtask
