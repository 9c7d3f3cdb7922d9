#pragma once
// Checks the name of an archive entry before anything is written for it: the name becomes a
// path below the unpack folder, or is refused. Pure functions on bytes; any thread.

#include <string>

namespace webtask {

class ArchiveEntryPath {
 public:
  // The entry name as a relative path of "/"-separated segments ("\" counts as a separator, as
  // archives made on Windows may use it; empty and "." segments are dropped). Empty (refused)
  // for an absolute name, a name with a ".." segment, a name that holds a 0 byte or a control
  // character, and a name with no segment left.
  static std::string normalize(const std::string& name);
};

}  // namespace webtask
