/*
 * Runs the built demo game as a headless child process for tests, wired to two pipes: send writes
 * newline-terminated commands to its standard input, and _read splits its standard output into
 * lines, each kept with a taken flag. waitFor hands out the first untaken line with a given
 * prefix, so repeated waits for one prefix consume successive lines in order, reading in slices of
 * at most 100 ms until the deadline. finish closes the input and reaps the child, and the
 * destructor falls back to SIGKILL when that takes longer than 3 seconds.
 */
#include "tests/demo-game/DemoGameProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace demotest {

namespace {

// A steady clock, so deadlines are not moved by changes to the wall clock.
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string demoGamePath() {
  // An unset variable falls back to a relative "build" folder, which then depends on the working
  // directory.
  const char* build = std::getenv("VANTOREL_BUILD_DIR");
  return std::string(build ? build : "build") + "/bin/vantorel-demo-game";
}

DemoGameProcess::~DemoGameProcess() {
  // finish sets m_pid to -1 once the child is reaped, so kill is reached only when the child
  // outlived the 3-second wait.
  if (m_pid > 0 && finish(3000) < 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_output >= 0) close(m_output);
}

bool DemoGameProcess::start(const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps these pipe ends from surviving execv, while the copies dup2 makes on 0 and 1
  // lose that flag, so the game still has them.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  const std::string program = demoGamePath();
  std::vector<std::string> all = {program, "--headless"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must stay alive and unchanged until execv.
  for (std::string& arg : all) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  m_pid = fork();
  if (m_pid < 0) return false;
  if (m_pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The options variable of a test that launches through the client must not leak in here.
    unsetenv("VANTOREL_DEMO_GAME_OPTIONS");
    execv(program.c_str(), argv.data());
    // Reached only when execv failed; _exit skips the atexit handlers and stdio flushing copied
    // from the parent.
    _exit(127);
  }
  // The parent drops the child's ends so that read sees end of file once the game exits, and the
  // game sees end of input once m_input is closed.
  close(in[0]);
  close(out[1]);
  m_input = in[1];
  m_output = out[0];
  return !waitFor("ready").empty();
}

void DemoGameProcess::send(const std::string& command) {
  const std::string line = command + "\n";
  if (m_input < 0) return;
  // A failed or short write closes the input, so the game sees end of input and later sends are
  // dropped.
  if (write(m_input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    close(m_input);
    m_input = -1;
  }
}

void DemoGameProcess::_read(int timeoutMs) {
  if (m_output < 0) return;
  pollfd readable{m_output, POLLIN, 0};
  if (poll(&readable, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t count = read(m_output, buffer, sizeof buffer);
  // Zero (end of file) and errors both mark the output closed, which stops waitFor and finish from
  // polling it.
  if (count <= 0) {
    close(m_output);
    m_output = -1;
    return;
  }
  m_buffer.append(buffer, count);
  size_t end;
  // A partial last line stays in m_buffer until its newline arrives.
  while ((end = m_buffer.find('\n')) != std::string::npos) {
    m_lines.push_back(m_buffer.substr(0, end));
    m_taken.push_back(false);
    m_buffer.erase(0, end + 1);
  }
}

std::string DemoGameProcess::waitFor(const std::string& prefix, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    for (size_t i = 0; i < m_lines.size(); ++i) {
      // m_taken matches m_lines index for index; a taken line is never returned again.
      if (!m_taken[i] && m_lines[i].compare(0, prefix.size(), prefix) == 0) {
        m_taken[i] = true;
        return m_lines[i];
      }
    }
    const long long left = deadline - nowMs();
    if (left <= 0 || m_output < 0) return std::string();
    _read(static_cast<int>(left < 100 ? left : 100));
  }
}

std::string DemoGameProcess::transcript() const {
  std::string out;
  for (const std::string& line : m_lines) out += "  " + line + "\n";
  return out;
}

int DemoGameProcess::finish(int timeoutMs) {
  if (m_pid <= 0) return -1;
  if (m_input >= 0) close(m_input);
  m_input = -1;
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      // A signal death is reported as 128 plus the signal number, e.g. SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (nowMs() >= deadline) return -1;
    // Output keeps being read while waiting, so the lines still reach transcript and the child is
    // not left blocked on a full pipe.
    if (m_output >= 0)
      _read(50);
    else
      usleep(20000);
  }
}

int openedPort(const std::string& line) {
  // atoi stops at the first non-digit: "opened 50123" gives 50123, and text without digits gives
  // 0, which the range check refuses.
  if (line.compare(0, 7, "opened ") != 0) return -1;
  const int port = std::atoi(line.c_str() + 7);
  return port > 0 && port < 65536 ? port : -1;
}

}  // namespace demotest
