#include "core/lang/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/lang/Path.h"
#include "core/util/Clock.h"

extern char** environ;

namespace gt {
namespace core {

namespace {

// Waits in the background for children whose Process let go of them while they still ran, so
// that none stays behind as a zombie. One thread for the whole program, started on first use;
// deliberately never destroyed, as it may outlive every static object.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper();
    return *reaper;
  }

  void adopt(pid_t pid) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pids.push_back(pid);
    if (!m_started) {
      m_started = true;
      std::thread(&Reaper::_loop, this).detach();
    }
    m_wake.notify_one();
  }

 private:
  void _loop() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
      m_wake.wait(guard, [this] { return !m_pids.empty(); });
      for (size_t i = 0; i < m_pids.size();) {
        int status;
        pid_t r = ::waitpid(m_pids[i], &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) {
          ++i;
        } else {
          m_pids[i] = m_pids.back();
          m_pids.pop_back();
        }
      }
      if (m_pids.empty()) continue;
      guard.unlock();
      Clock::sleep(50);
      guard.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<pid_t> m_pids;
  bool m_started = false;
};

// File actions that are destroyed with the scope.
class SpawnActions {
 public:
  SpawnActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
  ~SpawnActions() {
    if (m_ok) posix_spawn_file_actions_destroy(&m_actions);
  }
  posix_spawn_file_actions_t* get() { return &m_actions; }
  bool ok() const { return m_ok; }

 private:
  posix_spawn_file_actions_t m_actions;
  bool m_ok;
};

bool isBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

Process::~Process() {
  close();
}

Strings Process::splitCommandLine(const String& commandLine) {
  Strings args;
  const char16_t* s = commandLine.c_str();
  int n = commandLine.length();
  for (int i = 0; i < n; ++i) {
    if (s[i] == 0) {
      n = i;
      break;
    }
  }
  int i = 0;
  for (;;) {
    while (i < n && isBlank(s[i])) ++i;
    if (i >= n) break;
    String arg;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(s[i]))) {
      const char16_t c = s[i];
      if (c == u'\\') {
        int k = 0;
        while (i + k < n && s[i + k] == u'\\') ++k;
        if (i + k < n && s[i + k] == u'"') {
          arg.append(k / 2, u'\\');
          i += k;
          if (k % 2 == 1) {
            arg.append(u'"');
            ++i;
          }
        } else {
          arg.append(k, u'\\');
          i += k;
        }
      } else if (c == u'"') {
        if (quoted && i + 1 < n && s[i + 1] == u'"') {
          arg.append(u'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(c);
        ++i;
      }
    }
    args.append(arg);
  }
  return args;
}

bool Process::start(const String& commandLine) {
  StartupInfo info;
  info.commandLine = commandLine;
  return start(info);
}

bool Process::start(const StartupInfo& info) {
  if (m_pid > 0) return false;
  String line = info.commandLine;
  if (line.length() > MAX_COMMAND_LINE) line.truncate(MAX_COMMAND_LINE);
  const Strings parts = splitCommandLine(line);
  if (parts.isEmpty() || parts[0].isEmpty()) return false;

  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(parts.count()));
  for (int i = 0; i < parts.count(); ++i) args.push_back(parts[i].toStdString());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  SpawnActions actions;
  if (!actions.ok()) return false;

  // Redirected streams without a usable descriptor read from or write to the null device; those
  // descriptors are ours and are closed once the child has its copies.
  std::vector<int> nullFds;
  bool ok = true;
  const bool redirect[3] = {info.redirectInput, info.redirectOutput, info.redirectError};
  ISystemFileObject* const streams[3] = {info.input, info.output, info.error};
  for (int target = 0; target < 3 && ok; ++target) {
    if (!redirect[target]) continue;
    int fd = streams[target] != nullptr ? streams[target]->handle() : -1;
    if (fd < 0) {
      fd = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      if (fd < 0) {
        ok = false;
        break;
      }
      nullFds.push_back(fd);
    }
    ok = posix_spawn_file_actions_adddup2(actions.get(), fd, target) == 0;
  }
  // Descriptors opened without close-on-exec (by a library, or by another thread at this very
  // moment) must not reach the child either: it gets its three standard streams and nothing more.
  if (ok) ok = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) == 0;
  if (ok && !info.workingDirectory.isEmpty()) {
    const std::string dir = Path::normalize(info.workingDirectory).toStdString();
    ok = posix_spawn_file_actions_addchdir_np(actions.get(), dir.c_str()) == 0;
  }
  pid_t pid = 0;
  if (ok) ok = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) == 0;
  for (int fd : nullFds) ::close(fd);
  if (!ok) return false;
  m_pid = pid;
  m_ended = false;
  m_status = 0;
  return true;
}

bool Process::_poll() const {
  if (m_pid <= 0) return false;
  if (m_ended) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(m_pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  m_ended = true;
  if (r == m_pid) {
    if (WIFEXITED(status))
      m_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      m_status = WTERMSIG(status);
  }
  // r < 0: someone else reaped it (SIGCHLD ignored); the status is lost and reads 0.
  return true;
}

bool Process::isRunning() const {
  return m_pid > 0 && !_poll();
}

bool Process::wait(int timeoutMs) const {
  if (m_pid <= 0) return false;
  const long long start = Clock::millis();
  for (;;) {
    if (_poll()) return true;
    if (timeoutMs >= 0 && Clock::millis() - start >= timeoutMs) return false;
    Clock::sleep(1);
  }
}

int Process::exitCode() const {
  if (m_pid <= 0) return 0;
  if (!_poll()) return STILL_ACTIVE;
  return m_status;
}

bool Process::kill() {
  if (m_pid <= 0 || _poll()) return false;
  if (::kill(m_pid, SIGKILL) != 0) return false;
  // SIGKILL cannot be caught; the child is gone within moments unless stuck in the kernel.
  wait(5000);
  return true;
}

void Process::close() {
  if (m_pid <= 0) return;
  if (!_poll()) Reaper::instance().adopt(m_pid);
  m_pid = 0;
  m_ended = false;
  m_status = 0;
}

}  // namespace core
}  // namespace gt
