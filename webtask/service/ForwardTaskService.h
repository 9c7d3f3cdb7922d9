#pragma once
// Reconciles the running forward tasks with a wanted list: tasks not wanted stop, wanted ones that
// do not run start. Used from one thread (the caller's).

#include "core/lang/Array.h"
#include "webtask/task/ForwardOption.h"

namespace webtask {

class ForwardTaskManager;

class ForwardTaskService {
 public:
  // Every operation: the owner thread.
  // manager is required and outlives the service.
  explicit ForwardTaskService(ForwardTaskManager* manager);
  virtual ~ForwardTaskService() = default;

  void update(const gt::core::Array<ForwardOption>& wanted);
  const gt::core::Array<ForwardOption>& options() const { return m_options; }

 private:
  ForwardTaskManager* m_manager;
  gt::core::Array<ForwardOption> m_options;
};

}  // namespace webtask
