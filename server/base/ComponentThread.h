#pragma once
// Runs one ServerComponent on an event loop of its own thread, so that its sockets are served
// whatever the other components' loop is busy with. Owned by the ServerApp, which keeps the
// component alive until after stop().

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/lang/String.h"
#include "server/base/ServerComponent.h"

namespace gt {
namespace net {
class SocketEventSelector;
}

namespace server {

class ComponentThread {
 public:
  // The loop's tick and longest wait, as on the main loop.
  static const int TICK_MS = 1000;
  static const int WAIT_MS = 200;

  explicit ComponentThread(ServerComponent* component);
  ComponentThread(const ComponentThread&) = delete;
  ComponentThread& operator=(const ComponentThread&) = delete;
  ~ComponentThread();

  // Starts the thread, which starts the component on its own selector; waits for that start and
  // returns its result (false with the component's message). Owner thread only.
  bool start(core::String* error);
  // Ends the loop: the component is stopped on its thread, then the thread ends. Owner thread
  // only; nothing when not running.
  void stop();

 private:
  void _run();

  ServerComponent* m_component;
  std::unique_ptr<net::SocketEventSelector> m_selector;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  std::mutex m_lock;
  std::condition_variable m_started;
  enum class Start { PENDING, DONE, FAILED };
  Start m_start = Start::PENDING;
  core::String m_error;
};

}  // namespace server
}  // namespace gt
