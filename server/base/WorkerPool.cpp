/*
 * Runs jobs on worker threads and hands their completions back to the loop thread. submit counts
 * the job in m_jobs and queues it under m_mutex. A worker takes the job, runs work with the mutex
 * released, parks the job in m_finished and wakes the selector. deliver then runs each done on the
 * loop thread and uncounts the job. m_jobs is only touched on the loop thread, so it is read and
 * changed without the lock.
 */
#include "server/base/WorkerPool.h"

namespace gt {
namespace server {

WorkerPool::WorkerPool(net::SocketEventSelector* selector, int threads, int maxJobs)
    : m_selector(selector), m_maxJobs(maxJobs) {
  for (int i = 0; i < (threads > 0 ? threads : 1); ++i) m_threads.emplace_back([this] { _run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_queue.clear();
  }
  m_wanted.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

bool WorkerPool::submit(std::function<void()> work, std::function<void()> done) {
  if (m_jobs >= m_maxJobs) return false;
  ++m_jobs;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(Job{std::move(work), std::move(done)});
  }
  m_wanted.notify_one();
  return true;
}

void WorkerPool::deliver() {
  std::deque<Job> finished;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    finished.swap(m_finished);
  }
  for (Job& job : finished) {
    --m_jobs;
    if (job.done) job.done();
  }
}

void WorkerPool::_run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wanted.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    if (m_stopping) return;
    Job job = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    job.work();
    // Destroys work and what it captured here on the worker, so only done is carried back to the
    // loop thread.
    job.work = nullptr;
    lock.lock();
    if (m_stopping) return;  // job.done is dropped with the pool
    m_finished.push_back(std::move(job));
    if (m_selector) m_selector->wake();
  }
}

}  // namespace server
}  // namespace gt
