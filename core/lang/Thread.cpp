#include "core/lang/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>

#include "core/lang/Assert.h"
#include "core/lang/Environment.h"
#include "core/lang/Exception.h"
#include "core/util/Clock.h"

namespace gt {
namespace core {

Thread::Thread() = default;

Thread::~Thread() {
  stop(-1);
  GT_ASSERT(m_state == State::STOPPED);
  _joinFinished();
}

bool Thread::run(Task task) {
  if (m_state.load() != State::STOPPED) return false;
  // The previous worker has finished its task; let its operating-system thread go.
  _joinFinished();
  // A short task of the previous run may have left its finish signal behind.
  m_sem.drain();
  m_task = std::move(task);
  {
    std::lock_guard<std::mutex> guard(m_handleLock);
    try {
      m_handle = std::thread(&Thread::_threadProc, this);
    } catch (const std::system_error&) {
      m_task = Task();
      return false;
    }
  }
  GT_ASSERT(m_sem.wait());
  return true;
}

void Thread::stop(int timeoutMs) {
  State state = m_state.load();
  if (state != State::RUNNING && state != State::STOPPING) return;
  // Only RUNNING may become STOPPING: a worker that has just set STOPPED must not be
  // overwritten, or the state would stay STOPPING for ever.
  m_state.compare_exchange_strong(state, State::STOPPING);
  if (!m_sem.wait(timeoutMs)) return;
  while (m_state.load() != State::STOPPED) Clock::sleep(0);
  _joinFinished();
}

void Thread::_joinFinished() {
  std::lock_guard<std::mutex> guard(m_handleLock);
  if (!m_handle.joinable()) return;
  if (m_handle.get_id() == std::this_thread::get_id()) {
    // A task that stopped or restarted its own thread object: it cannot wait for itself.
    m_handle.detach();
    return;
  }
  m_handle.join();
}

void Thread::_threadProc(Thread* object) {
  std::srand(static_cast<unsigned>(static_cast<unsigned long long>(std::time(nullptr)) *
                                   static_cast<unsigned long long>(::syscall(SYS_gettid))));
  GT_ASSERT(object);
  Thread* thread = object;
  thread->m_state.store(State::RUNNING);
  GT_ASSERT(thread->m_sem.signal());
  try {
    thread->m_task();
  } catch (...) {
    _reportEscapedException();
  }
  thread->m_task = Task();
  GT_ASSERT(thread->m_sem.signal());
  // The last touch of the object: once STOPPED is seen, the owner may destroy it.
  thread->m_state.store(State::STOPPED);
}

void Thread::_reportEscapedException() {
  std::string report = "线程未捕获异常: ";
  try {
    throw;
  } catch (const Exception& e) {
    report += e.toString().toStdString();
  } catch (int value) {
    report += std::to_string(value);
  } catch (const char* text) {
    report += text != nullptr ? String::fromUtf8(text).toStdString() : std::string();
  } catch (...) {
    report += "未知异常";
  }
  const std::string file = Environment::getProgramFile().toStdString();
  Assert::report(report.c_str(), file.c_str(), -1);
  ::_exit(-1);
}

}  // namespace core
}  // namespace gt
