#pragma once
// The Upgrader's silent mode: compares the folder with the server's file list and answers only
// through the exit code. No window and no Qt application. One thread.

#include "upgrader/logic/UpgradeSettings.h"

namespace webtask {

class SilentCheck {
 public:
  static constexpr int UP_TO_DATE = 0;
  static constexpr int DIFFERS = 102;
  static constexpr int FAILED = 9;

  static int run(const UpgradeSettings& settings);
};

}  // namespace webtask
