#include "ui/Launchers.h"

#include "core/lang/Path.h"
#include "core/lang/Process.h"
#include "webtask/game/CommandLineQuote.h"

namespace launchers {

using gt::core::Path;
using gt::core::Process;
using gt::core::String;

const char16_t* const DOWNLOADER_FILE = u"Downloader";
const char16_t* const UPGRADER_FILE = u"Upgrader";

namespace {

// The exit codes that mean something to the caller.
constexpr int kDownloaderCancelled = 2;
constexpr int kUpgraderFoundDifferences = 102;

// The value is quoted as the exact inverse of the command-line splitting, so whatever it holds
// (quotes, backslashes, spaces) it reaches the helper as part of this one argument.
String option(const char16_t* name, const String& value) {
  return String(u" ") + name + webtask::CommandLineQuote::quote(value);
}

String helper(const String& applicationDirectory, const char16_t* file) {
  return Path::join(applicationDirectory, file);
}

}  // namespace

int runProgramForExitCode(const String& file, const String& parameters) {
  const String line = webtask::CommandLineQuote::quote(file) + parameters;
  // A NUL ends the text for the splitting and an over-long line is cut: either would drop the
  // options after it (the silent check's "-action=check" among them), so such a line is not run.
  if (line.contains(u'\0') || line.length() > Process::MAX_COMMAND_LINE) return -1;
  Process process;
  Process::StartupInfo info;
  info.commandLine = line;
  if (!process.start(info)) return -1;
  while (!process.wait(100)) {
  }
  return process.exitCode();
}

bool runProgram(const String& verb, const String& file, const String& parameters) {
  // Every caller opens; the verb stays for the callers' sake and selects nothing else here.
  (void)verb;
  return runProgramForExitCode(file, parameters) >= 0;
}

String downloaderParameters(const String& caption, const String& url, const String& saveFile,
                            bool autoClose) {
  return option(u"-caption=", caption) + option(u"-url=", url) + option(u"-save-file=", saveFile) +
         option(u"-auto-close=", autoClose ? u"true" : u"false");
}

String checkUpgradeParameters(const String& url, const String& directory) {
  return option(u"-upgrade-url=", url) + option(u"-dir=", directory) +
         option(u"-caption=", u"检查更新") + u" -action=check";
}

String upgradeWizardParameters(const String& url, const String& directory, const String& caption) {
  return option(u"-upgrade-url=", url) + option(u"-dir=", directory) +
         option(u"-caption=", caption);
}

String selfUpgradeBeforeScript() {
  return u"pkill -x -U \"$(id -u)\" Vantorel\\r\\n"
         u"sleep 1\\r\\n"
         u"pkill -KILL -x -U \"$(id -u)\" Vantorel\\r\\n"
         u"sleep 1\\r\\n";
}

String selfUpgradeAfterScript() {
  return u"setsid \"%APP_DIR%/Vantorel\" >/dev/null 2>&1 &\\r\\n";
}

String selfUpgradeParameters(const String& upgradeBase) {
  return option(u"-upgrade-url=", upgradeBase) + option(u"-caption=", u"应用升级") +
         option(u"-run-before-install=", selfUpgradeBeforeScript()) +
         option(u"-run-after-install=", selfUpgradeAfterScript());
}

DownloadOutcome startDownloader(const String& applicationDirectory, const String& caption,
                                const String& url, const String& saveFile, bool autoClose) {
  const int code = runProgramForExitCode(helper(applicationDirectory, DOWNLOADER_FILE),
                                         downloaderParameters(caption, url, saveFile, autoClose));
  if (code < 0) return DownloadOutcome::NotStarted;
  return code == kDownloaderCancelled ? DownloadOutcome::Cancelled : DownloadOutcome::Ended;
}

bool checkUpgrade(const String& applicationDirectory, const String& url, const String& directory) {
  return runProgramForExitCode(helper(applicationDirectory, UPGRADER_FILE),
                               checkUpgradeParameters(url, directory)) == kUpgraderFoundDifferences;
}

bool startUpgradeWizard(const String& applicationDirectory, const String& caption,
                        const String& url, const String& directory) {
  return runProgram(u"open", helper(applicationDirectory, UPGRADER_FILE),
                    upgradeWizardParameters(url, directory, caption));
}

bool startSelfUpgrade(const String& applicationDirectory, const String& upgradeBase) {
  return runProgram(u"open", helper(applicationDirectory, UPGRADER_FILE),
                    selfUpgradeParameters(upgradeBase));
}

}  // namespace launchers
