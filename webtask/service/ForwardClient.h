#pragma once
// A task manager with its own access-control service behind two calls. Owned by HostForward (or any
// caller); used from one thread.

#include <memory>

#include "core/lang/Array.h"
#include "webtask/forward/ForwardTimings.h"
#include "webtask/task/AccessControlSettings.h"
#include "webtask/task/ForwardOption.h"

namespace webtask {

class AccessControlService;
class ForwardTaskManager;

class ForwardClient {
 public:
  // Every operation: the owner thread.
  // timings: for every task this client starts.
  explicit ForwardClient(const ForwardTimings& timings = ForwardTimings());
  // Deletes every task (each stops its thread and waits), then the service and the manager.
  virtual ~ForwardClient();
  ForwardClient(const ForwardClient&) = delete;
  ForwardClient& operator=(const ForwardClient&) = delete;

  // Runs the reconciliation over the manager once.
  void update(const gt::core::Array<ForwardOption>& wanted);
  // New access rules; every task re-checks its channels.
  void setAccessControl(const AccessControlSettings& settings);

  ForwardTaskManager* manager() const { return m_manager.get(); }
  AccessControlService* accessControl() const { return m_acs.get(); }

 private:
  std::unique_ptr<AccessControlService> m_acs;
  std::unique_ptr<ForwardTaskManager> m_manager;
};

}  // namespace webtask
