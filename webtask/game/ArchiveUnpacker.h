#pragma once
// Unpacks a ZIP archive (a game version, a map, the private Java runtime) into a folder, in the
// process, with libarchive. Everything in the archive is hostile until checked: entries only
// land below the folder (no absolute names, no "..", never through a symbolic link), links and
// special files are refused, and the whole unpack is bounded in bytes and entries. The archive is
// unpacked into a fresh folder beside (or, when the folder already exists, inside) the target
// and moved into place only once every entry was written, so a failed unpack leaves nothing new
// behind. Stateless; blocks its calling thread.

#include "core/lang/String.h"

namespace gt {
namespace util {
class Properties;
}  // namespace util
}  // namespace gt

namespace webtask {

class ArchiveUnpacker {
 public:
  // Bytes one unpack may write (the declared sizes and the bytes actually written): a whole game
  // version with its libraries and resources stays well below.
  static constexpr long long DEFAULT_MAX_BYTES = 4LL * 1024 * 1024 * 1024;
  // Entries (files and folders) one archive may hold.
  static constexpr int DEFAULT_MAX_ENTRIES = 100000;

  struct Limits {
    long long maxBytes = DEFAULT_MAX_BYTES;
    int maxEntries = DEFAULT_MAX_ENTRIES;
  };
  // The settings that change the limits: whole MiB, and entries.
  static const char16_t* const KEY_MAX_MB;
  static const char16_t* const KEY_MAX_ENTRIES;

  // The limits from the client's settings; a value that is absent, not a positive number or
  // beyond the type keeps its default.
  static Limits limitsFrom(const gt::util::Properties& settings);

  // True only when every entry of the archive was written into folder; existing files of the
  // same names are replaced (a symbolic link in the folder is replaced, never followed), other
  // files stay. False, with the reason in *error when given, when the archive is missing,
  // unreadable, truncated or corrupt, an entry is refused (outside the folder, a link, a device,
  // a file where the folder holds a folder or the other way round), a limit is exceeded or the
  // disk refuses a write; nothing the call created remains then (only a rename refused halfway
  // through the move into an existing folder leaves the entries moved before it).
  static bool unpack(const gt::core::String& archive, const gt::core::String& folder,
                     const Limits& limits, gt::core::String* error = nullptr);
  static bool unpack(const gt::core::String& archive, const gt::core::String& folder) {
    return unpack(archive, folder, Limits());
  }
};

}  // namespace webtask
