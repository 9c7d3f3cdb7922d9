/*
 * Bundles the access rules with the task manager that hands them to every task, and lets new rules
 * reach the running tasks.
 */
#include "webtask/service/ForwardClient.h"

#include "webtask/service/ForwardTaskService.h"
#include "webtask/task/AccessControlService.h"
#include "webtask/task/ForwardTaskManager.h"

namespace webtask {

ForwardClient::ForwardClient(const ForwardTimings& timings)
    : m_acs(new AccessControlService()), m_manager(new ForwardTaskManager(m_acs.get(), timings)) {}

ForwardClient::~ForwardClient() {
  // The tasks go before the access rules they read.
  m_manager->clear();
  m_manager.reset();
  m_acs.reset();
}

void ForwardClient::update(const gt::core::Array<ForwardOption>& wanted) {
  ForwardTaskService service(m_manager.get());
  service.update(wanted);
}

void ForwardClient::setAccessControl(const AccessControlSettings& settings) {
  m_acs->set(settings);
  // Each task re-checks its channels on its own thread, at its next loop pass.
  for (ForwardTask* task : m_manager->tasks()) task->setAccessChanged();
}

}  // namespace webtask
