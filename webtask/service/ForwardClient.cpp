#include "webtask/service/ForwardClient.h"

#include "webtask/service/ForwardTaskService.h"
#include "webtask/task/AccessControlService.h"
#include "webtask/task/ForwardTaskManager.h"

namespace webtask {

ForwardClient::ForwardClient()
    : m_acs(new AccessControlService()), m_manager(new ForwardTaskManager(m_acs)) {}

ForwardClient::~ForwardClient() {
  m_manager->clear();
  delete m_manager;
  delete m_acs;
}

void ForwardClient::update(const gt::core::Array<ForwardOption>& wanted) {
  ForwardTaskService service(m_manager);
  service.update(wanted);
}

void ForwardClient::setAccessControl(const AccessControlSettings& settings) {
  m_acs->set(settings);
  for (ForwardTask* task : m_manager->tasks()) task->setAccessChanged();
}

}  // namespace webtask
