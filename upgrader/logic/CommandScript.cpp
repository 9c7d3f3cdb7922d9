/*
 * Expands a command-line setting into a shell script, writes it as upgrade.sh in the given folder,
 * runs it with /bin/sh in that folder, waits for it to end and deletes the file. The status and
 * cancelled callbacks let the caller show the wait for a writable file and stop it.
 */
#include "upgrader/logic/CommandScript.h"

#include "core/io/FileSystem.h"
#include "core/lang/Process.h"
#include "core/util/Clock.h"

namespace webtask {

using gt::core::String;

String CommandScript::expand(const String& setting, const String& dir) {
  String text = setting;
  text.replace(u"%APP_DIR%", dir);
  // The shell reads LF line ends; a CR would end up inside the last word of each line.
  text.replace(u"\\r\\n", u"\n");
  return text;
}

bool CommandScript::run(const String& setting, const String& dir, String* error) {
  // An empty setting never creates the file, so no script runs and the step counts as done.
  if (setting.isEmpty()) return true;
  // The added line break makes the last line end in LF too.
  const String text = expand(setting, dir) + u"\n";
  const String file = dir + u"/upgrade.sh";
  // Retries once a second for as long as the write fails; without a cancelled callback this loop
  // ends only when the write succeeds.
  while (!gt::core::FileSystem::writeFile(file, text.toUtf8())) {
    if (status) status(u"等待文件可写: " + file);
    if (cancelled && cancelled()) {
      *error = u"命令执行失败: " + file;
      return false;
    }
    gt::core::Clock::sleep(1000);
  }
  if (status) status(u"正在执行命令...");
  gt::core::Process process;
  gt::core::Process::StartupInfo info;
  // The quotes keep a folder path with spaces as one argument to /bin/sh.
  info.commandLine = u"/bin/sh \"" + file + u"\"";
  info.workingDirectory = dir;
  if (!process.start(info)) {
    gt::core::FileSystem::deleteFile(file);
    *error = u"命令执行失败: " + file;
    return false;
  }
  // Waits in 100 ms steps until the process ends; the script's exit status is not read, so a
  // started script always gives true.
  while (!process.wait(100)) {
  }
  gt::core::FileSystem::deleteFile(file);
  return true;
}

}  // namespace webtask
