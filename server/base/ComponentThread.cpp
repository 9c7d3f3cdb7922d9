/*
 * Runs a component's start, update and stop on a thread of its own, with a selector created fresh
 * for each start. start spawns the thread and blocks on m_started until _run reports the
 * component's start result under m_lock; on failure it joins the thread and drops the selector.
 * stop raises m_stopping and wakes the selector, so the loop ends within one turn, and it frees
 * the selector only after the join.
 */
#include "server/base/ComponentThread.h"

#include <signal.h>

#include "net/socket/SocketEventSelector.h"

namespace gt {
namespace server {

ComponentThread::ComponentThread(ServerComponent* component) : m_component(component) {}

ComponentThread::~ComponentThread() {
  stop();
}

bool ComponentThread::start(core::String* error) {
  // Already running counts as started; the component is not started twice.
  if (m_thread.joinable()) return true;
  m_selector.reset(new net::SocketEventSelector(TICK_MS));
  m_stopping = false;
  m_start = Start::PENDING;
  m_thread = std::thread([this] { _run(); });
  std::unique_lock<std::mutex> lock(m_lock);
  // The component's start only opens sockets; it never waits on anything.
  m_started.wait(lock, [this] { return m_start != Start::PENDING; });
  if (m_start == Start::DONE) return true;
  *error = m_error;
  // After a failed start the thread stops the component and returns by itself, so the join cannot
  // wait on the loop.
  lock.unlock();
  m_thread.join();
  m_selector.reset();
  return false;
}

void ComponentThread::stop() {
  if (!m_thread.joinable()) return;
  m_stopping = true;
  // Without the wake, the loop notices m_stopping only when select returns by itself, up to
  // WAIT_MS later.
  m_selector->wake();
  m_thread.join();
  m_selector.reset();
}

void ComponentThread::_run() {
  // The stop signals are the main thread's to notice.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  core::String error;
  const bool started = m_component->start(m_selector.get(), &error);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_start = started ? Start::DONE : Start::FAILED;
    m_error = error;
    m_started.notify_all();
  }
  if (!started) {
    m_component->stop();
    return;
  }
  // m_stopping is read after each select and update, so a stop request ends the loop at the next
  // turn.
  while (!m_stopping) {
    m_selector->select(WAIT_MS);
    m_component->update();
  }
  m_component->stop();
}

}  // namespace server
}  // namespace gt
