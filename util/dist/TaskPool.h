#pragma once
// Runs slow work (requests, downloads, delay measurements) on a fixed set of worker threads and
// brings each result back to the owner's thread: a task may leave a completion, and completions
// run only inside dispatch() or dispatchOne(). Owned by one object on the owner's (user-interface)
// thread.

#include <atomic>
#include <functional>

#include "core/lang/Array.h"
#include "core/lang/AtomicQueue.h"
#include "core/lang/Thread.h"

namespace gt {
namespace util {

class TaskPool {
 public:
  using Completion = std::function<void()>;
  // Runs on a worker; assigns to completion what must run on the owner's thread.
  using Task = std::function<void(Completion& completion)>;

  // Starts threadCount workers; resultReady (may be empty) runs on a worker each time a
  // completion has been queued, so that an event loop can schedule dispatch() instead of
  // polling for it. It must be safe to call from any thread. Owner thread.
  explicit TaskPool(int threadCount, std::function<void()> resultReady = nullptr);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Drops the tasks not yet started, waits for the running ones and never runs a queued
  // completion. Owner thread.
  virtual ~TaskPool();

  // Queues a task (an empty one is ignored). Any thread.
  void post(Task task);
  // Runs the completions that are ready, in the order their tasks finished; returns at once
  // when there are none. Owner thread.
  void dispatch();
  // Runs the oldest ready completion, if any; true when there was one. An event loop that is
  // told of each completion (resultReady) takes them one per turn this way, so that a burst of
  // results never holds its thread for their sum. Owner thread.
  bool dispatchOne();
  // Drops every task no worker has started yet, without running it. Owner thread.
  void cancelPending();
  // Tasks posted whose completions dispatch() has not yet taken. Any thread.
  int pendingCount() const { return m_pending.load(); }
  int threadCount() const { return m_threads.count(); }

 private:
  void _workerLoop(core::Thread* thread);

  core::Array<core::Thread*> m_threads;
  core::AtomicQueue<Task> m_tasks;
  core::AtomicQueue<Completion> m_results;
  std::atomic<int> m_pending{0};
  std::function<void()> m_resultReady;
};

}  // namespace util
}  // namespace gt
