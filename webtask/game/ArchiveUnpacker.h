#pragma once
// Unpacks a ZIP archive into a folder with the system "unzip" (an "unzip" next to the program
// wins), overwriting existing files without asking. Stateless; blocks its calling thread.

#include "core/lang/String.h"

namespace webtask {

class ArchiveUnpacker {
 public:
  // True when the archive exists and the unpacker could be started; waits for it to end. Its
  // exit code is not examined: callers check the folder afterwards. A private unpacker in
  // programDir (the client's application directory) wins over the system one.
  static bool unpack(const gt::core::String& archive, const gt::core::String& folder,
                     const gt::core::String& programDir);

  // programDir + "/unzip" when that is an executable file, else "unzip" (found on PATH).
  static gt::core::String unzipProgram(const gt::core::String& programDir);
  // The quoted command line: "UNZIP" -o "ARCHIVE" -d "FOLDER".
  static gt::core::String commandLine(const gt::core::String& unzip,
                                      const gt::core::String& archive,
                                      const gt::core::String& folder);
};

}  // namespace webtask
