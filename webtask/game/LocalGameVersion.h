#pragma once
// A game version kept ready to run below ".minecraft/versions" next to the program: its archive
// and its install folder, which holds the launch template and the "saves" folder of its maps.

#include "core/lang/Array.h"
#include "webtask/game/LocalGameArchive.h"

namespace webtask {

class LocalGameVersion : public LocalGameArchive {
 public:
  using LocalGameArchive::LocalGameArchive;
  ~LocalGameVersion() override;

  // applicationDirectory + "/.minecraft".
  static gt::core::String gameDirectory(const gt::core::String& applicationDirectory);
  // applicationDirectory + "/.minecraft/versions".
  static gt::core::String versionsFolder(const gt::core::String& applicationDirectory);
  // The local name of a service game version: its number, "-" and its caption (1.7.10-Forge).
  static gt::core::String nameFor(const gt::core::String& number, const gt::core::String& caption);

  // The game release that map patterns are matched against: the name up to its first "-".
  gt::core::String release() const;
  // folder + "/saves": where this version's maps live.
  gt::core::String savesFolder() const;

  static bool find(const gt::core::String& folder, const gt::core::String& name,
                   LocalGameVersion* out);
  // Replaces out by the archives of folder (see LocalGameArchive::_listArchives).
  static void list(const gt::core::String& folder, gt::core::Array<LocalGameVersion>* out);
};

}  // namespace webtask
