/*
 * Builds the paths of the local game tree under the application directory, and reads a version's
 * release and saves folder from its name and folder. find and list hand the lookup and the listing
 * to the archive base class.
 */
#include "webtask/game/LocalGameVersion.h"

#include "core/lang/Path.h"

namespace webtask {

using gt::core::Array;
using gt::core::Path;
using gt::core::String;

LocalGameVersion::~LocalGameVersion() = default;

String LocalGameVersion::gameDirectory(const String& applicationDirectory) {
  return Path::join(applicationDirectory, u".minecraft");
}

String LocalGameVersion::versionsFolder(const String& applicationDirectory) {
  return Path::join(gameDirectory(applicationDirectory), u"versions");
}

String LocalGameVersion::nameFor(const String& number, const String& caption) {
  return number + u"-" + caption;
}

// With the name 1.7.10-Forge this gives 1.7.10.
String LocalGameVersion::release() const {
  return name().beforeFirst(u'-');
}

String LocalGameVersion::savesFolder() const {
  // A version with no folder gets an empty path rather than a relative "saves".
  return folder().isEmpty() ? String() : Path::join(folder(), u"saves");
}

bool LocalGameVersion::find(const String& folder, const String& name, LocalGameVersion* out) {
  return _find(folder, name, out);
}

void LocalGameVersion::list(const String& folder, Array<LocalGameVersion>* out) {
  Array<String> paths;
  _listArchives(folder, &paths);
  out->clear();
  for (const String& path : paths) out->append(LocalGameVersion(path));
}

}  // namespace webtask
