#pragma once
// A game map (a saved world) kept in the "saves" folder of a local game version: its archive and
// the world folder it unpacks into. Resetting a map is uninstall followed by install.

#include "core/lang/Array.h"
#include "webtask/game/LocalGameArchive.h"

namespace webtask {

class LocalGameMap : public LocalGameArchive {
 public:
  using LocalGameArchive::LocalGameArchive;
  ~LocalGameMap() override;

  // folder is a version's saves folder (LocalGameVersion::savesFolder()).
  static bool find(const gt::core::String& folder, const gt::core::String& name, LocalGameMap* out);
  // Replaces out by the archives of folder (see LocalGameArchive::_listArchives).
  static void list(const gt::core::String& folder, gt::core::Array<LocalGameMap>* out);
};

}  // namespace webtask
