#pragma once
// Finds the Java runtime the game runs on, asks it for its version, and installs the private copy
// next to the program when nothing of the 1.7 line is found. A small value object holding only the
// places it looks in; every query reads the disk afresh, so it may be used from any thread.

#include <functional>

#include "core/lang/String.h"
#include "webtask/game/ArchiveUnpacker.h"

namespace webtask {

class JavaRuntime {
 public:
  // Fetches url into saveFile (the download helper with its window) and returns once it has
  // ended; false when the loop should end: the helper could not be started at all, or the user
  // cancelled it (closed its window).
  using DownloadStep =
      std::function<bool(const gt::core::String& caption, const gt::core::String& url,
                         const gt::core::String& saveFile)>;

  // The caption of the download window.
  static const char16_t* const DOWNLOAD_CAPTION;
  // Path of the archive on the download server (port 8080).
  static const char16_t* const ARCHIVE_PATH;

  // Looks where the running program does: the program directory given (the client's application
  // directory), then $JAVA_HOME, the "java" found on $PATH, and /usr/lib/jvm/default-java.
  explicit JavaRuntime(const gt::core::String& programDir);
  // The same rules over given places (an empty text skips that source).
  JavaRuntime(const gt::core::String& programDir, const gt::core::String& javaHomeVariable,
              const gt::core::String& pathVariable, const gt::core::String& systemDefaultHome);
  virtual ~JavaRuntime();

  // program directory + "/java/jre7/x86".
  gt::core::String privateHome() const;
  // program directory + "/java.zip", and the folder it unpacks into (program directory + "/java").
  gt::core::String archiveFile() const;
  gt::core::String unpackFolder() const;

  // The private copy when it is a directory, else the first machine-wide source that names an
  // existing directory; empty when none.
  gt::core::String javaHome() const;
  // Java home + "/bin/java", or empty. On Linux the windowed and console launchers are the same.
  gt::core::String javaExecutable() const;
  gt::core::String javawExecutable() const;
  // The version the console executable prints for "-version", or empty.
  gt::core::String javaVersion() const;

  // False when the user named a Java executable (javawPathSetting not empty: used unchanged,
  // nothing is queried) or the detected runtime is of the 1.7 line; true when the installation
  // loop has to run.
  bool needsInstall(const gt::core::String& javawPathSetting) const;

  // The installation loop: download the archive and unpack it into the unpack folder, again and
  // again until a download leaves an archive; then the unpack's result (true when every entry was
  // unpacked, see ArchiveUnpacker). Ends with false when the download step says to stop (the helper
  // cannot be started, or the user cancelled it), since retrying then would spin forever or ignore
  // the user. Blocks the calling thread (the window runs it on a worker thread).
  bool install(const gt::core::String& archiveUrl, const DownloadStep& download,
               const ArchiveUnpacker::Limits& limits = ArchiveUnpacker::Limits()) const;

  // The combined standard output and standard error of a child started with the command line,
  // decoded as UTF-8; empty when it cannot be started. A child whose output passes 1 MiB or
  // that has not closed it after 30 s is ended, and what came so far is returned.
  static gt::core::String runAndCapture(const gt::core::String& commandLine);
  // The quoted version after "java version" (Oracle) or "openjdk version" (OpenJDK); empty when
  // neither is present or the quotes are not closed.
  static gt::core::String parseVersion(const gt::core::String& output);
  // A runtime the game's launch templates can use: "1.7.*", "1.8.*", or a major version of 9 or
  // more ("17.0.13"). Debian ships nothing older than 11, so the 1.7 line alone would send every
  // user into the private-runtime download.
  static bool isSupportedVersion(const gt::core::String& version);

 private:
  gt::core::String _homeOfExecutableOnPath() const;

  gt::core::String m_programDir;
  gt::core::String m_javaHomeVariable;
  gt::core::String m_pathVariable;
  gt::core::String m_systemDefaultHome;
};

}  // namespace webtask
