#pragma once
// Well-known locations of the running program and the user's system. Stateless; any thread.

#include "core/lang/String.h"

namespace gt {
namespace core {

class Environment {
 public:
  // Full path of the running executable; empty when it cannot be read.
  static String getProgramFile();
  // Directory part of the program file.
  static String getProgramDirectory();
  // Where per-user application data lives: $XDG_DATA_HOME, else $HOME/.local/share.
  static String getCommonAppDataDirectory();
  // $TMPDIR, else /tmp; never ends with "/".
  static String getTempDirectory();
};

}  // namespace core
}  // namespace gt
