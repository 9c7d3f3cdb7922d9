/*
 * Ties one archive path to a name and an install folder derived from it, and runs install,
 * uninstall and removal on them, each guarded by isValid(). install() refuses when the folder
 * already exists and uninstall() requires it. remove() uninstalls before deleting the archive. The
 * static helpers build and look up archive paths from a folder and a name, and _find() and
 * _listArchives() hand derived types the records found on disk.
 */
#include "webtask/game/LocalGameArchive.h"

#include <sys/stat.h>

#include "core/io/FileSystem.h"
#include "core/lang/Path.h"
#include "core/lang/Strings.h"
#include "webtask/game/GameFileName.h"

namespace webtask {

using gt::core::Array;
using gt::core::FileSystem;
using gt::core::Path;
using gt::core::String;

LocalGameArchive::LocalGameArchive() = default;

// E.g. /data/maps/Castle.zip gives the name Castle and the folder /data/maps/Castle.
LocalGameArchive::LocalGameArchive(const String& archivePath)
    : m_archivePath(archivePath),
      m_name(Path::removeExtension(Path::getFileName(archivePath))),
      m_folder(Path::removeExtension(archivePath)) {}

LocalGameArchive::~LocalGameArchive() = default;

bool LocalGameArchive::isValid() const {
  return !m_archivePath.isEmpty() && GameFileName::isSafe(m_name);
}

bool LocalGameArchive::isInstalled() const {
  return isValid() && FileSystem::directoryExists(m_folder);
}

bool LocalGameArchive::install(const ArchiveUnpacker::Limits& limits) const {
  if (!isValid() || isInstalled()) return false;
  // A reported success still needs the folder to exist afterwards, so an unpack that created no
  // folder counts as a failure.
  return ArchiveUnpacker::unpack(m_archivePath, m_folder, limits) &&
         FileSystem::directoryExists(m_folder);
}

bool LocalGameArchive::uninstall() const {
  if (!isInstalled()) return false;
  // A folder that is a link to somewhere else loses the link, never the target's content.
  struct stat st;
  // isInstalled() follows a link; lstat looks at the path itself, so a linked folder is caught
  // here.
  if (lstat(m_folder.toStdString().c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return FileSystem::deleteFile(m_folder);
  }
  // The emptying result is ignored; only whether the folder itself could be removed is returned.
  FileSystem::emptyDirectory(m_folder);
  return FileSystem::removeDirectory(m_folder);
}

bool LocalGameArchive::remove() const {
  if (!isValid()) return false;
  // A record that is not installed counts as folder gone. The archive is deleted even when
  // uninstall fails, and the result is then false.
  bool folderGone = !isInstalled() || uninstall();
  if (FileSystem::fileExists(m_archivePath)) FileSystem::deleteFile(m_archivePath);
  return folderGone && !FileSystem::fileExists(m_archivePath);
}

String LocalGameArchive::archivePathFor(const String& folder, const String& name) {
  // An unsafe name gives an empty path, which isDownloaded() and _find() read as not found.
  if (!GameFileName::isSafe(name)) return String();
  return Path::join(folder, name + u".zip");
}

bool LocalGameArchive::isDownloaded(const String& folder, const String& name) {
  String path = archivePathFor(folder, name);
  return !path.isEmpty() && FileSystem::fileExists(path);
}

bool LocalGameArchive::_find(const String& folder, const String& name, LocalGameArchive* out) {
  if (!isDownloaded(folder, name)) return false;
  *out = LocalGameArchive(archivePathFor(folder, name));
  return true;
}

void LocalGameArchive::_listArchives(const String& folder, Array<String>* paths) {
  paths->clear();
  for (const String& file : FileSystem::listFiles(folder)) {
    // Names without a dot are skipped first, and toLower makes the match case-blind, so Castle.ZIP
    // is listed.
    if (!file.contains(u'.') || Path::getExtension(file).toLower() != u"zip") continue;
    String path = Path::join(folder, file);
    if (LocalGameArchive(path).isValid()) paths->append(path);
  }
}

}  // namespace webtask
