#pragma once
// The text with which the guest's client lists the room's world in the game's LAN list, in the
// game's own form "[MOTD]<name>[/MOTD][AD]<port>[/AD]". Pure functions; any thread.

#include "core/lang/String.h"

namespace webtask {

class LanAnnouncement {
 public:
  // The game draws the name on one row of its list; the hall's captions are at most this long.
  static const int MAX_CAPTION_LENGTH = 32;
  // Put after the caption, so that the world reads as the room's, not as a LAN neighbour's.
  static const char16_t* const SUFFIX;

  // The room caption as the game may show it: without the game's colour codes ("§" and the unit
  // after it), without control characters and without the field tags that would end the
  // announcement's fields early, white space trimmed, at most MAX_CAPTION_LENGTH units (a
  // surrogate pair is never cut in half).
  static gt::core::String cleanCaption(const gt::core::String& caption);
  // The name in the game's list: the clean caption and SUFFIX (SUFFIX alone for an empty one).
  static gt::core::String motd(const gt::core::String& caption);
  // The whole announcement for a relay listening on port; empty when port is not in 1..65535.
  static gt::core::String text(const gt::core::String& caption, int port);
};

}  // namespace webtask
