#include "server/base/LoopCalls.h"

#include <chrono>

#include "net/socket/SocketEventSelector.h"

namespace gt {
namespace server {

LoopCalls::~LoopCalls() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mode = Mode::CLOSED;
  _dropQueued();
}

void LoopCalls::open(net::SocketEventSelector* selector) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mode = Mode::OPEN;
  m_loopThread = std::this_thread::get_id();
  m_selector = selector;
}

void LoopCalls::close() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mode = Mode::CLOSED;
  // A later thread may be given the same id.
  m_loopThread = std::thread::id();
  _dropQueued();
}

void LoopCalls::_dropQueued() {
  for (auto& pending : m_queue) {
    if (pending->phase == Phase::WAITING) pending->phase = Phase::DROPPED;
  }
  m_queue.clear();
  m_changed.notify_all();
}

void LoopCalls::runPending() {
  while (true) {
    std::shared_ptr<Pending> next;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_queue.empty()) return;
      next = std::move(m_queue.front());
      m_queue.pop_front();
      // A caller that gave up has already marked its call dropped.
      if (next->phase != Phase::WAITING) continue;
      next->phase = Phase::RUNNING;
    }
    next->task();
    std::lock_guard<std::mutex> guard(m_lock);
    next->phase = Phase::DONE;
    m_changed.notify_all();
  }
}

bool LoopCalls::call(const std::function<void()>& task, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_lock);
  const bool here = m_mode == Mode::NEW || m_loopThread == std::this_thread::get_id();
  if (here) {
    lock.unlock();
    task();
    return true;
  }
  if (m_mode == Mode::CLOSED) return false;
  auto pending = std::make_shared<Pending>();
  pending->task = task;
  m_queue.push_back(pending);
  m_selector->wake();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  m_changed.wait_until(lock, deadline, [&] { return pending->phase != Phase::WAITING; });
  if (pending->phase == Phase::WAITING) {
    // Not taken in time: it never runs, so nothing the task refers to outlives this call.
    pending->phase = Phase::DROPPED;
    return false;
  }
  // Once taken, the task runs to its end; it is the loop's own short work.
  m_changed.wait(lock, [&] { return pending->phase != Phase::RUNNING; });
  return pending->phase == Phase::DONE;
}

}  // namespace server
}  // namespace gt
