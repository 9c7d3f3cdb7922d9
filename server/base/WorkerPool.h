#pragma once
// A few threads for work that must not run on an event loop (password hashing): the loop thread
// queues a job, a worker runs its work, and its completion runs back on the loop thread at the
// next deliver(), which the selector's wake() brings about at once. Owned by one component;
// destroy it before its selector.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/socket/SocketEventSelector.h"

namespace gt {
namespace server {

class WorkerPool {
 public:
  // threads workers; at most maxJobs jobs queued or running at once.
  WorkerPool(net::SocketEventSelector* selector, int threads, int maxJobs);
  // Waits for the running jobs; completions not yet delivered are dropped without running.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues work (run on a worker) and done (run on the loop thread after it). False, with
  // nothing queued, when maxJobs are queued or running already. Loop thread only.
  [[nodiscard]] bool submit(std::function<void()> work, std::function<void()> done);
  // Runs the completions of the jobs that finished. Loop thread only.
  void deliver();
  // Jobs queued, running or waiting for deliver(). Loop thread only.
  int jobs() const { return m_jobs; }

 private:
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  void _run();

  net::SocketEventSelector* m_selector;
  const int m_maxJobs;
  int m_jobs = 0;
  std::mutex m_mutex;
  std::condition_variable m_wanted;
  std::deque<Job> m_queue;     // waiting for a worker
  std::deque<Job> m_finished;  // waiting for deliver()
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace server
}  // namespace gt
