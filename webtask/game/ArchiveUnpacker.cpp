#include "webtask/game/ArchiveUnpacker.h"

#include <unistd.h>

#include "core/io/FileSystem.h"
#include "core/lang/Path.h"
#include "core/lang/Process.h"
#include "webtask/game/CommandLineQuote.h"

namespace webtask {

using gt::core::FileSystem;
using gt::core::Path;
using gt::core::Process;
using gt::core::String;

bool ArchiveUnpacker::unpack(const String& archive, const String& folder,
                             const String& programDir) {
  if (archive.isEmpty() || !FileSystem::fileExists(archive)) return false;
  Process process;
  Process::StartupInfo info;
  info.commandLine = commandLine(unzipProgram(programDir), archive, folder);
  info.showWindow = true;
  info.showMode = Process::SHOW_HIDDEN;
  // Nothing may wait on a question at a terminal, and the file listing stays out of the
  // program's own output; errors still reach standard error.
  info.redirectInput = true;
  info.redirectOutput = true;
  if (!process.start(info)) return false;
  while (!process.wait(100)) {
  }
  return true;
}

String ArchiveUnpacker::unzipProgram(const String& programDir) {
  if (!programDir.isEmpty()) {
    String own = Path::join(programDir, u"unzip");
    if (FileSystem::fileExists(own) && access(own.toStdString().c_str(), X_OK) == 0) return own;
  }
  return u"unzip";
}

String ArchiveUnpacker::commandLine(const String& unzip, const String& archive,
                                    const String& folder) {
  return CommandLineQuote::quote(unzip) + u" -o " + CommandLineQuote::quote(archive) + u" -d " +
         CommandLineQuote::quote(folder);
}

}  // namespace webtask
