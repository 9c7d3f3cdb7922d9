#pragma once
// A game version or a game map as it lies on disk: the ZIP archive downloaded from the service and
// the folder of the same name it unpacks into. A plain value record; the operations touch the disk
// and block, so the main window runs them on a worker thread (one flow at a time).

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "webtask/game/ArchiveUnpacker.h"

namespace webtask {

class LocalGameArchive {
 public:
  // The empty record (no archive); every operation on it fails.
  LocalGameArchive();
  // Derives the name (file name without its last extension) and the install folder (the path
  // without its last extension) from the archive's full path.
  explicit LocalGameArchive(const gt::core::String& archivePath);
  virtual ~LocalGameArchive();

  const gt::core::String& archivePath() const { return m_archivePath; }
  const gt::core::String& name() const { return m_name; }
  const gt::core::String& folder() const { return m_folder; }

  // Whether the name may become a folder name (see GameFileName); records that are not valid
  // are never installed, uninstalled or removed, so they cannot touch anything outside their
  // folder.
  bool isValid() const;
  // The install folder exists as a directory.
  bool isInstalled() const;
  // Only when not installed: unpacks the archive into the folder within the limits (see
  // ArchiveUnpacker). True when every entry was unpacked; on failure the folder does not exist.
  // False (nothing touched) when it was already installed.
  bool install(const ArchiveUnpacker::Limits& limits = ArchiveUnpacker::Limits()) const;
  // Only when installed: deletes the folder's content and then the folder; false when it was
  // not installed or the folder could not be removed.
  bool uninstall() const;
  // Uninstall (when installed), then delete the archive; true when both the folder and the
  // archive are gone.
  bool remove() const;

  // folder + "/" + name + ".zip"; empty for a name that may not become a file name.
  static gt::core::String archivePathFor(const gt::core::String& folder,
                                         const gt::core::String& name);
  // That archive exists as a file.
  static bool isDownloaded(const gt::core::String& folder, const gt::core::String& name);

 protected:
  // Fills out from the archive of name in folder when it exists.
  static bool _find(const gt::core::String& folder, const gt::core::String& name,
                    LocalGameArchive* out);
  // Replaces paths by the archive paths of the plain files directly in folder whose extension is
  // "zip" in any case, in the order the file system lists them; names that may not become folders
  // are left out.
  static void _listArchives(const gt::core::String& folder,
                            gt::core::Array<gt::core::String>* paths);

 private:
  gt::core::String m_archivePath;
  gt::core::String m_name;
  gt::core::String m_folder;
};

}  // namespace webtask
