/*
 * Map records reuse the archive record's disk lookups: find() and list() forward to the protected
 * helpers and wrap each path found in a LocalGameMap.
 */
#include "webtask/game/LocalGameMap.h"

namespace webtask {

using gt::core::Array;
using gt::core::String;

LocalGameMap::~LocalGameMap() = default;

bool LocalGameMap::find(const String& folder, const String& name, LocalGameMap* out) {
  return _find(folder, name, out);
}

void LocalGameMap::list(const String& folder, Array<LocalGameMap>* out) {
  Array<String> paths;
  _listArchives(folder, &paths);
  out->clear();
  for (const String& path : paths) out->append(LocalGameMap(path));
}

}  // namespace webtask
