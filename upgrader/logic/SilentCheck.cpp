/*
 * Maps one Upgrader check to an exit code: FAILED if the check fails, UP_TO_DATE if no file
 * differs, otherwise DIFFERS.
 */
#include "upgrader/logic/SilentCheck.h"

#include "upgrader/logic/Upgrader.h"

namespace webtask {

int SilentCheck::run(const UpgradeSettings& settings) {
  Upgrader upgrader(gt::net::URL(settings.upgradeUrl), settings.dir);
  FileInfoList differing;
  if (!upgrader.check(&differing)) return FAILED;
  return differing.isEmpty() ? UP_TO_DATE : DIFFERS;
}

}  // namespace webtask
