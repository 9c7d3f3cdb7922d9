#pragma once
// File and directory operations on paths ("\" is normalised to "/" first). Failures are results;
// nothing throws. Stateless; any thread.

#include "core/lang/Binary.h"
#include "core/lang/String.h"
#include "core/lang/Strings.h"

namespace gt {
namespace core {

class FileSystem {
 public:
  // The path exists and is not a directory.
  static bool fileExists(const String& path);
  // The path (trailing "/" ignored) exists and is a directory.
  static bool directoryExists(const String& path);
  // Size in bytes; 0 when missing.
  static long long fileSize(const String& path);
  // Seconds since 1970-01-01 UTC of the last write; 0 when missing.
  static long long lastWriteTime(const String& path);

  // The whole content; empty when the file cannot be read.
  static Binary readFile(const String& path);
  // Creates or truncates, then writes everything.
  static bool writeFile(const String& path, const Binary& data);
  // Creates if missing, then writes at the end.
  static bool appendFile(const String& path, const Binary& data);
  // Overwrites an existing target; the permission bits go along (executables stay executable).
  static bool copyFile(const String& from, const String& to);
  // Makes the file writable first, as read-only files are to be deleted too. A symbolic link is
  // removed itself, never its target.
  static bool deleteFile(const String& path);
  // Removes an empty directory.
  static bool removeDirectory(const String& path);
  // Deletes every file below path, then every sub-directory, deepest first; path itself stays.
  // Symbolic links are deleted, never followed. True when everything below was removed.
  static bool emptyDirectory(const String& path);
  // Creates every missing level; true when the full path is a directory afterwards.
  static bool makeDirectories(const String& path);

  // Names of the plain files directly inside path, or with recursive every plain file of the
  // tree as a path relative to path ("a/b.txt"). Directory order as the system gives it.
  static Strings listFiles(const String& path, bool recursive = false);
  // The same for sub-directories ("." and ".." left out).
  static Strings listDirectories(const String& path, bool recursive = false);
};

}  // namespace core
}  // namespace gt
