#pragma once
// A worker thread running one task at a time: forward tasks, the guest relay, pool workers and
// the blocking jobs of the user interface. Owned by one object, which runs and stops it; the
// task polls getState() and returns once it is no longer RUNNING.
//
// run() returns only after the worker is RUNNING; stop() returns (unless it timed out) only
// after the worker is STOPPED. An exception escaping a task is reported through the assertion
// handler and ends the process with exit code -1.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "core/lang/Semaphore.h"

namespace gt {
namespace core {

class Thread {
 public:
  enum class State { STOPPED = 0, RUNNING = 1, STOPPING = 2 };
  using Task = std::function<void()>;

  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Stops with no time limit, so the task must notice the stop request.
  virtual ~Thread();

  // Starts task on a new thread; false when not STOPPED or when no thread could be started.
  // Owner thread.
  bool run(Task task);
  // Any thread.
  State getState() const { return m_state.load(); }
  bool isRunning() const { return getState() == State::RUNNING; }
  // Asks the task to end and waits up to timeoutMs (negative: no limit) for it. On a time-out
  // the state stays STOPPING. Owner thread.
  void stop(int timeoutMs = -1);

 private:
  static void _threadProc(Thread* object);
  [[noreturn]] static void _reportEscapedException();
  void _joinFinished();

  std::atomic<State> m_state{State::STOPPED};
  Task m_task;
  Semaphore m_sem;
  std::mutex m_handleLock;
  std::thread m_handle;
};

}  // namespace core
}  // namespace gt
