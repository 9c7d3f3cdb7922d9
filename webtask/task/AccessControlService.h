#pragma once
// Decides which remote addresses may use the forward tasks: an enabled whitelist admits exactly its
// members, else an enabled blacklist refuses its members, else everyone is admitted. Owned by
// ForwardClient; any thread (the rules are read by task threads under the lock).

#include "core/lang/CriticalSection.h"
#include "net/socket/SocketAddress.h"
#include "webtask/task/AccessControlSettings.h"

namespace webtask {

class AccessControlService {
 public:
  AccessControlService() = default;
  virtual ~AccessControlService() = default;
  AccessControlService(const AccessControlService&) = delete;
  AccessControlService& operator=(const AccessControlService&) = delete;

  // Only the address counts, not the port. Any thread.
  bool isAllowed(const gt::net::SocketAddress& origin) const;
  // Replaces the rules. Any thread.
  void set(const AccessControlSettings& settings);
  AccessControlSettings settings() const;

 private:
  mutable gt::core::CriticalSection m_lock;
  AccessControlSettings m_settings;
};

}  // namespace webtask
