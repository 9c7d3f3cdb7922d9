#pragma once
// Starts the helper programs that live beside Vantorel: the download helper, and the upgrade
// helper in its three roles (silent check, wizard for a game version, the program's own
// upgrade). Only command-line texts and exit codes cross between the programs. Free functions;
// each blocks its calling thread until the helper has ended, so the main window runs them on a
// worker thread.

#include "core/lang/String.h"

namespace launchers {

// How a download helper run ended.
enum class DownloadOutcome {
  Ended,       // the helper ran and ended by itself or was closed after an error
  Cancelled,   // the user cancelled the transfer (closed its window while it ran)
  NotStarted,  // the helper could not be started
};

// File names of the helpers in the application directory.
extern const char16_t* const DOWNLOADER_FILE;
extern const char16_t* const UPGRADER_FILE;

// Opens file with the parameter text (split like a Windows command line) and waits without limit
// for it to end. False when it could not be started, and when the command line holds a NUL or is
// longer than Process::MAX_COMMAND_LINE (it would lose its last options). The verb is "open" for
// every caller.
bool runProgram(const gt::core::String& verb, const gt::core::String& file,
                const gt::core::String& parameters);
// The same, giving the helper's exit code, or -1 when it could not be started.
int runProgramForExitCode(const gt::core::String& file, const gt::core::String& parameters);

// The parameter texts: every option is a space, the option name with its "=" and the value in
// double quotes, quoted as the exact inverse of the splitting (CommandLineQuote: a quote inside
// becomes \", backslashes before a quote or at the end are doubled), so each option reaches the
// helper as exactly one argument holding exactly the value given; only "-action=check" carries no
// quotes.
gt::core::String downloaderParameters(const gt::core::String& caption, const gt::core::String& url,
                                      const gt::core::String& saveFile, bool autoClose);
gt::core::String checkUpgradeParameters(const gt::core::String& url,
                                        const gt::core::String& directory);
gt::core::String upgradeWizardParameters(const gt::core::String& url,
                                         const gt::core::String& directory,
                                         const gt::core::String& caption);
gt::core::String selfUpgradeParameters(const gt::core::String& upgradeBase);
// The two scripts of the program's own upgrade as the upgrade helper receives them, with every
// line end written as the four characters backslash, "r", backslash, "n" (the upgrade helper
// turns them back): the first ends this user's running Vantorel, the second starts the upgraded
// one detached.
gt::core::String selfUpgradeBeforeScript();
gt::core::String selfUpgradeAfterScript();

// The download helper fetches url into saveFile with its progress window.
DownloadOutcome startDownloader(const gt::core::String& applicationDirectory,
                                const gt::core::String& caption, const gt::core::String& url,
                                const gt::core::String& saveFile, bool autoClose);
// The silent check of directory against url: true when the helper reports differences (exit
// code 102); false for any other exit code and when it could not be started.
bool checkUpgrade(const gt::core::String& applicationDirectory, const gt::core::String& url,
                  const gt::core::String& directory);
// The upgrade wizard for directory; waits for it.
bool startUpgradeWizard(const gt::core::String& applicationDirectory,
                        const gt::core::String& caption, const gt::core::String& url,
                        const gt::core::String& directory);
// The program's own upgrade from the download server's upgrade base; its first script ends this
// program before the wait returns.
bool startSelfUpgrade(const gt::core::String& applicationDirectory,
                      const gt::core::String& upgradeBase);

}  // namespace launchers
