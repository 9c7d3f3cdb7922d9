#pragma once
// The Upgrader's command line: "-key=value" arguments, split at the first "=". An option given
// twice is refused, so no later copy can take a value's place. Plain values; any thread.

#include "core/lang/String.h"
#include "core/lang/Strings.h"

namespace webtask {

struct UpgradeSettings {
  gt::core::String action;
  gt::core::String caption;
  gt::core::String upgradeUrl;
  gt::core::String manualUrl;
  gt::core::String dir;
  gt::core::String runBeforeInstall;
  gt::core::String runAfterInstall;
  gt::core::String runSkip;
  // Why the command line was refused (an option given twice); empty when it was accepted. A
  // refused command line leaves every other setting empty but dir, so nothing is run.
  gt::core::String error;

  // Reads the arguments after the program name; unknown keys are ignored. An empty dir becomes
  // defaultDir (the folder of the helper's own executable).
  static UpgradeSettings parse(const gt::core::Strings& args, const gt::core::String& defaultDir);
};

}  // namespace webtask
