#pragma once
// Helpers of the end-to-end tests: the built programs as child processes with their output in
// a log file, free loopback ports, blocking loopback sockets with bounded waits, and the
// resident memory and descriptor count of a child. Test code only; every wait is bounded.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// $VANTOREL_BUILD_DIR/server/<name>.
std::string programPath(const std::string& name);

// A port that was free a moment ago (bound to port 0, then released).
int freeTcpPort();
int freeUdpPort();

class Child {
 public:
  Child() = default;
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts program with args; stdout and stderr go to a fresh log file. False on failure.
  bool start(const std::string& program, const std::vector<std::string>& args);
  pid_t pid() const { return m_pid; }
  bool isRunning();
  // Sends signal, waits up to timeoutMs; the exit status (128 + signal when killed by one), or
  // -1 when it did not end in time (it is then killed).
  int stop(int signal, int timeoutMs);
  // Everything the child wrote so far.
  std::string output() const;
  // Waits until the output contains text; false after timeoutMs.
  bool waitForOutput(const std::string& text, int timeoutMs) const;
  // Number of times text appears in the output.
  int countInOutput(const std::string& text) const;
  // Resident memory in KiB (VmRSS), -1 when unknown.
  long residentKiB() const;
  // Open descriptors, -1 when unknown.
  int openDescriptors() const;

 private:
  pid_t m_pid = -1;
  int m_status = -1;
  std::string m_logPath;
};

// Blocking loopback TCP socket helpers; every call gives up after its timeout.
int connectTcp(int port, int timeoutMs);
bool sendAll(int fd, const void* data, size_t length, int timeoutMs);
// Reads exactly length bytes; false on end of stream, error or timeout.
bool recvExactly(int fd, void* data, size_t length, int timeoutMs);
// Reads until the peer ends the stream; false on error or timeout. Appends to out.
bool recvToEnd(int fd, std::string* out, int timeoutMs);
// True when the peer has ended the stream (or reset it) within timeoutMs.
bool waitForEnd(int fd, int timeoutMs);

// Polls condition every 50 ms; false after timeoutMs.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

// Deterministic pseudo-random bytes.
std::string randomBytes(size_t length, unsigned seed);

}  // namespace e2e
