#pragma once
// The rules of an AccessControlService: IPv4 addresses in host order. Value type.

#include "core/lang/Array.h"

namespace webtask {

class AccessControlSettings {
 public:
  AccessControlSettings() = default;
  virtual ~AccessControlSettings() = default;
  AccessControlSettings(const AccessControlSettings&) = default;
  AccessControlSettings& operator=(const AccessControlSettings&) = default;

  bool blacklistEnabled = false;
  bool whitelistEnabled = false;
  gt::core::Array<int> blacklist;
  gt::core::Array<int> whitelist;
};

}  // namespace webtask
