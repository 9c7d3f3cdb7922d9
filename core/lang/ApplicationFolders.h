#pragma once
// Where the client keeps what it writes. A portable copy (its program folder is writable) keeps
// the game folder, downloaded archives, the private Java runtime and its crash log beside the
// program, as it always has. An installed copy (the program folder belongs to the system, for
// instance /usr/lib/vantorel) keeps them in the player's own folders instead:
//
//   application folder   $XDG_DATA_HOME/Vantorel   (.minecraft, archives, java/)
//   crash reports        $XDG_STATE_HOME/Vantorel  (assert.log)
//   caches               $XDG_CACHE_HOME/Vantorel  (pictures)
//
// with the usual fallbacks below $HOME (.local/share, .local/state, .cache); relative values of
// the variables are ignored, as the base-directory convention says. The helper programs always
// stay in the program folder. A plain value; any thread.

#include <functional>

#include "core/lang/String.h"

namespace gt {
namespace core {

class ApplicationFolders {
 public:
  using Lookup = std::function<String(const char* name)>;

  // The folders of the running program: its own folder, whether the process may write there
  // (for root: whether the folder has any write bit at all) and the environment.
  static ApplicationFolders forThisProgram();
  // The same for a program in programDirectory.
  static ApplicationFolders forProgramDirectory(const String& programDirectory);
  // The decision itself, from a program folder, whether it is writable and the environment.
  static ApplicationFolders resolve(const String& programDirectory, bool programDirectoryWritable,
                                    const Lookup& environment);
  // A portable copy in programDirectory, as the design lays it out.
  static ApplicationFolders portable(const String& programDirectory);

  // True for an installed copy: it never upgrades itself.
  bool isInstalled() const { return m_installed; }
  // Where the helper programs (Upgrader, Downloader) live.
  const String& programDirectory() const { return m_programDirectory; }
  // What the design puts beside the program: ".minecraft", archives, "java/".
  const String& applicationDirectory() const { return m_applicationDirectory; }
  // Where "assert.log" goes.
  const String& stateDirectory() const { return m_stateDirectory; }
  // Where the picture caches go (portable: the temporary directory + "/Vantorel").
  const String& cacheDirectory() const { return m_cacheDirectory; }

  // Makes the state folder and points the crash and assertion log there. Call once at start-up,
  // before other threads run. An installed copy only; a portable one keeps the log beside it.
  void useForCrashLog() const;

 private:
  bool m_installed = false;
  String m_programDirectory;
  String m_applicationDirectory;
  String m_stateDirectory;
  String m_cacheDirectory;
};

}  // namespace core
}  // namespace gt
