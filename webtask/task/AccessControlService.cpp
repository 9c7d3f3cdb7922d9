/*
 * Answers admission questions against one rules record, which set replaces as a whole under the
 * lock.
 */
#include "webtask/task/AccessControlService.h"

#include "core/lang/LockGuard.h"

using gt::core::LockGuard;
using gt::net::SocketAddress;

namespace webtask {

bool AccessControlService::isAllowed(const SocketAddress& origin) const {
  // The address value is compared as an int with the host-order lists of the settings.
  const int ip = static_cast<int>(origin.ip().value());
  LockGuard guard(&m_lock);
  // With both lists enabled, only the whitelist counts.
  if (m_settings.whitelistEnabled) return m_settings.whitelist.contains(ip);
  if (m_settings.blacklistEnabled) return !m_settings.blacklist.contains(ip);
  return true;
}

void AccessControlService::set(const AccessControlSettings& settings) {
  LockGuard guard(&m_lock);
  m_settings = settings;
}

AccessControlSettings AccessControlService::settings() const {
  LockGuard guard(&m_lock);
  return m_settings;
}

}  // namespace webtask
