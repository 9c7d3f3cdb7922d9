/*
 * Implements the end-to-end helpers on top of POSIX calls. A Child is spawned with posix_spawn,
 * with stdin on /dev/null and stdout and stderr in its own log under /tmp. Its output is read back
 * from that log by output, waitForOutput and countInOutput. m_pid and m_status carry the child's
 * state: start sets the pid, isRunning reaps the child and records its status, stop signals and
 * then escalates, and the destructor kills the child and deletes the log. Ports are picked from a
 * fixed loopback range. Socket calls use nonblocking I/O driven by poll, and every wait runs
 * against a deadline taken from the steady clock.
 */
#include "tests/server/E2eSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

// Passed to posix_spawn, so each child inherits this process's environment, including
// VANTOREL_BUILD_DIR.
extern char** environ;

namespace e2e {

namespace {

// Milliseconds on the steady clock. Changes to the wall clock cannot shorten or stretch a
// deadline. Only differences between readings carry meaning.
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Binds the loopback port and releases it at once. A true result means only that the port was free
// at that moment. type is SOCK_STREAM or SOCK_DGRAM, so TCP and UDP are probed separately.
bool canBind(int type, int port) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

// A port below the kernel's ephemeral range (32768 and up by default) and below the ranges the
// servers under test hand to rooms (20000 and up), so that a server told to listen on port 0, or
// any outgoing connection, cannot be handed the same port between this choice and the child's
// bind; never the same port twice in one test process.
int freePort(int type) {
  // Candidates run from 10000 to 19999.
  constexpr int FIRST = 10000;
  constexpr int COUNT = 10000;
  static std::mutex lock;
  static std::set<int> given;
  // The pid is multiplied with unsigned wraparound and mixed with the time, so test processes
  // running side by side start at different offsets.
  static std::mt19937 random(static_cast<unsigned>(getpid()) * 2654435761u ^
                             static_cast<unsigned>(nowMs()));
  // Guards the static set and the generator, which any test thread may reach.
  std::lock_guard<std::mutex> guard(lock);
  // The walk starts at a random offset and wraps. For example, offset 9998 tries 19998, then
  // 19999, then 10000. The result is -1 once all 10000 ports are given or busy.
  const int offset = static_cast<int>(random() % COUNT);
  for (int i = 0; i < COUNT; ++i) {
    const int port = FIRST + (offset + i) % COUNT;
    // TCP and UDP share one set, so a port handed out for UDP is never handed out again for TCP.
    if (given.count(port) != 0 || !canBind(type, port)) continue;
    given.insert(port);
    return port;
  }
  return -1;
}

// deadline is absolute, in nowMs() time. An EINTR retries with the remaining time computed again.
// A left of 0 still polls once without waiting.
bool waitFd(int fd, short events, long long deadline) {
  for (;;) {
    long long left = deadline - nowMs();
    if (left < 0) return false;
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

// Without the variable, the path is relative to the current working directory.
std::string programPath(const std::string& name) {
  const char* dir = std::getenv("VANTOREL_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/server/" + name;
}

int freeTcpPort() {
  return freePort(SOCK_STREAM);
}

int freeUdpPort() {
  return freePort(SOCK_DGRAM);
}

// A child that still runs is killed and reaped, with up to 5 s allowed. The log is deleted in
// every case, so its output cannot be read after destruction.
Child::~Child() {
  if (m_pid > 0) stop(SIGKILL, 5000);
  if (!m_logPath.empty()) unlink(m_logPath.c_str());
}

bool Child::start(const std::string& program, const std::vector<std::string>& args) {
  static std::atomic<int> counter{0};
  // The pid and a process-wide counter make one log name per start call. O_TRUNC empties any file
  // left under that name.
  m_logPath = "/tmp/vantorel-e2e-" + std::to_string(getpid()) + "-" +
              std::to_string(counter.fetch_add(1)) + ".log";
  // O_CLOEXEC keeps this descriptor out of every child. The dup2 copies on 1 and 2 do not carry
  // the flag, so only the intended child writes to the log.
  int log = open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // posix_spawn rather than fork: the test process runs threads (game servers).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin comes from /dev/null, so a child that reads stdin sees end of file instead of sharing
  // the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  pid_t pid = -1;
  int r = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(log);
  // posix_spawn returns an error number instead of setting errno. On failure the earlier m_pid and
  // m_status stay as they were.
  if (r != 0) return false;
  m_pid = pid;
  m_status = -1;
  return true;
}

bool Child::isRunning() {
  if (m_pid <= 0) return false;
  int status = 0;
  pid_t r = waitpid(m_pid, &status, WNOHANG);
  if (r == m_pid) {
    // Follows the shell convention: a child killed by SIGTERM reports 128 + 15 = 143.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m_pid = -1;
    return false;
  }
  // Every other waitpid result counts as running, including 0 for a child that has not exited yet.
  return true;
}

int Child::stop(int signal, int timeoutMs) {
  // A child already reaped returns the status recorded for it. One never started returns -1.
  if (m_pid <= 0) return m_status;
  kill(m_pid, signal);
  long long deadline = nowMs() + timeoutMs;
  while (nowMs() < deadline) {
    if (!isRunning()) return m_status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Once the time runs out, SIGKILL and a blocking waitpid make sure no zombie is left. The result
  // is -1 even though the child has now ended.
  kill(m_pid, SIGKILL);
  int status = 0;
  waitpid(m_pid, &status, 0);
  m_pid = -1;
  m_status = -1;
  return -1;
}

// Reads the whole log on every call, so waitForOutput rereads the entire file on each 50 ms poll.
std::string Child::output() const {
  std::ifstream in(m_logPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Child::waitForOutput(const std::string& text, int timeoutMs) const {
  return waitUntil([&] { return output().find(text) != std::string::npos; }, timeoutMs);
}

int Child::countInOutput(const std::string& text) const {
  std::string all = output();
  int count = 0;
  // Searching again from pos + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) {
    ++count;
  }
  return count;
}

// Linux /proc only. atol skips the spaces after "VmRSS:" and stops at " kB". Without that line,
// for example for a process that is gone, the result is -1.
long Child::residentKiB() const {
  std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Counts the entries of /proc/<pid>/fd at one moment, skipping "." and "..".
int Child::openDescriptors() const {
  std::string path = "/proc/" + std::to_string(m_pid) + "/fd";
  DIR* dir = opendir(path.c_str());
  if (!dir) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// connect is made nonblocking so that timeoutMs bounds it. On EINPROGRESS the socket becoming
// writable marks completion, and SO_ERROR tells whether the connection succeeded. The socket is
// then set back to blocking, and Nagle is turned off so that small writes leave at once.
int connectTcp(int port, int timeoutMs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  if (r != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  if (r != 0) {
    int error = 0;
    socklen_t len = sizeof(error);
    if (!waitFd(fd, POLLOUT, nowMs() + timeoutMs) ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      close(fd);
      return -1;
    }
  }
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// One deadline covers the whole transfer, not each chunk. MSG_DONTWAIT makes the socket's blocking
// mode irrelevant, and MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool sendAll(int fd, const void* data, size_t length, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    if (!waitFd(fd, POLLOUT, deadline)) return false;
    ssize_t n = send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool recvExactly(int fd, void* data, size_t length, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  char* p = static_cast<char*>(data);
  while (length > 0) {
    if (!waitFd(fd, POLLIN, deadline)) return false;
    ssize_t n = recv(fd, p, length, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A return of 0 here is the end of the stream before length bytes arrived, so it counts as
    // failure.
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Data is appended as it arrives. After a timeout or an error, out still holds what was read
// before it.
bool recvToEnd(int fd, std::string* out, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  char buffer[65536];
  for (;;) {
    if (!waitFd(fd, POLLIN, deadline)) return false;
    ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buffer, static_cast<size_t>(n));
  }
}

bool waitForEnd(int fd, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  char buffer[65536];
  for (;;) {
    if (!waitFd(fd, POLLIN, deadline)) return false;
    ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // An orderly end (0) and an error such as a reset (negative) both count as the stream having
    // ended.
    if (n <= 0) return true;
  }
}

// condition is checked before the deadline, so a timeout of 0 still checks once. The last check
// can come up to 50 ms after the deadline.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (nowMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The same seed and length always give the same bytes. Each 32-bit draw fills four bytes, lowest
// byte first. For length 6 there are two draws, and bytes 4 and 5 come from the low 16 bits of the
// second.
std::string randomBytes(size_t length, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; i += 4) {
    uint32_t v = generator();
    for (size_t k = 0; k < 4 && i + k < length; ++k) bytes[i + k] = static_cast<char>(v >> (8 * k));
  }
  return bytes;
}

}  // namespace e2e
