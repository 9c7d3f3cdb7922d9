#pragma once
// The built vantorel-demo-game in its headless mode as a child process: commands go to its
// standard input, its event lines are collected from its standard output. Test code only; every
// wait is bounded.

#include <sys/types.h>

#include <string>
#include <vector>

namespace demotest {

// $VANTOREL_BUILD_DIR/bin/vantorel-demo-game.
std::string demoGamePath();

class DemoGameProcess {
 public:
  DemoGameProcess() = default;
  // Ends the input (the game quits), then kills it if it is still there.
  ~DemoGameProcess();
  DemoGameProcess(const DemoGameProcess&) = delete;
  DemoGameProcess& operator=(const DemoGameProcess&) = delete;

  // Starts "vantorel-demo-game --headless" with extra arguments and waits for "ready".
  bool start(const std::vector<std::string>& args);
  pid_t pid() const { return m_pid; }
  void send(const std::string& command);
  // The first event line not yet taken that starts with prefix; empty after timeoutMs.
  std::string waitFor(const std::string& prefix, int timeoutMs = 10000);
  // Every line received so far, for failure messages.
  std::string transcript() const;
  // Closes standard input and waits for the exit status (-1 when it did not end in time).
  int finish(int timeoutMs = 5000);

 private:
  void _read(int timeoutMs);

  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
  std::string m_buffer;
  std::vector<std::string> m_lines;
  std::vector<bool> m_taken;
};

// The port of "opened PORT", or -1.
int openedPort(const std::string& line);

}  // namespace demotest
