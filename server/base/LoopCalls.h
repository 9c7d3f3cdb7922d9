#pragma once
// Work handed to one event loop from other threads: a caller queues a closure, wakes the loop and
// waits, with a bound, until the loop has run it. Lets a component on its own loop thread offer a
// few operations to the rest of the process without sharing its state. Owned by that component.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace gt {
namespace net {
class SocketEventSelector;
}

namespace server {

class LoopCalls {
 public:
  LoopCalls() = default;
  LoopCalls(const LoopCalls&) = delete;
  LoopCalls& operator=(const LoopCalls&) = delete;
  // Fails whatever is still queued.
  ~LoopCalls();

  // From now on the calling thread is the loop thread, woken through selector. Loop thread only.
  void open(net::SocketEventSelector* selector);
  // Runs every queued call. Loop thread only.
  void runPending();
  // Fails the queued calls and every later call from another thread. Loop thread only.
  void close();

  // Runs task on the loop thread and returns once it ran: at once when called on the loop thread
  // or while no loop is open yet, otherwise queued and the loop woken. False, with the task never
  // run, when the loop did not take it within timeoutMs or is closed (also on the thread that
  // was the loop's). Any thread.
  [[nodiscard]] bool call(const std::function<void()>& task, int timeoutMs);

 private:
  enum class Phase { WAITING, RUNNING, DONE, DROPPED };
  struct Pending {
    std::function<void()> task;
    Phase phase = Phase::WAITING;
  };
  enum class Mode { NEW, OPEN, CLOSED };

  void _dropQueued();

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<Pending>> m_queue;
  Mode m_mode = Mode::NEW;
  std::thread::id m_loopThread;
  net::SocketEventSelector* m_selector = nullptr;
};

}  // namespace server
}  // namespace gt
