#pragma once
// Owns the running forward tasks in creation order. Used from one thread (the caller's).

#include "core/lang/Array.h"
#include "webtask/task/ForwardOption.h"
#include "webtask/task/ForwardTask.h"

namespace webtask {

class AccessControlService;

class ForwardTaskManager {
 public:
  // Every operation: the owner thread.
  // acs is required and outlives the manager.
  explicit ForwardTaskManager(AccessControlService* acs,
                              const ForwardTimings& timings = ForwardTimings());
  // Deletes every task (each stops its thread and waits for it).
  virtual ~ForwardTaskManager();
  ForwardTaskManager(const ForwardTaskManager&) = delete;
  ForwardTaskManager& operator=(const ForwardTaskManager&) = delete;

  // A started TcpForwardTask for "TCP", UdpForwardTask for "UDP"; null for any other protocol.
  ForwardTask* create(const ForwardOption& option);
  // Deletes the task (stopping its thread); unknown pointers are ignored.
  void remove(ForwardTask* task);
  void clear();
  const gt::core::Array<ForwardTask*>& tasks() const { return m_tasks; }
  AccessControlService* accessControl() const { return m_acs; }

 private:
  AccessControlService* m_acs;
  ForwardTimings m_timings;
  gt::core::Array<ForwardTask*> m_tasks;
};

}  // namespace webtask
