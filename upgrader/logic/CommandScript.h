#pragma once
// Runs one of the Upgrader's command scripts (before install, after install, on skip): the text
// of a command-line setting, written to "upgrade.sh" in the installation folder, run by /bin/sh
// and waited for. Used on the Upgrader's one thread.

#include <functional>

#include "core/lang/String.h"

namespace webtask {

class CommandScript {
 public:
  // Shows a status text ("正在执行命令...", "等待文件可写: ..."). Optional.
  std::function<void(const gt::core::String&)> status;
  // Asked once a second while the script file cannot be written; true gives up. Optional.
  std::function<bool()> cancelled;

  // "%APP_DIR%" becomes dir, and the four characters backslash r backslash n a line break, so a
  // multi-line script fits in one argument.
  static gt::core::String expand(const gt::core::String& setting, const gt::core::String& dir);

  // Empty setting: nothing, true. Otherwise writes dir + "/upgrade.sh", runs it, waits for it
  // and deletes it; false with "命令执行失败: " + file in *error when it could not be started
  // (or written before a cancel).
  bool run(const gt::core::String& setting, const gt::core::String& dir, gt::core::String* error);
};

}  // namespace webtask
