#pragma once
// A child process started from one command line: the game, the upgrade helper, the download
// helper, unzip and scripts. Owned by the object that started it; not synchronised.
//
// The command line is one text split into arguments by the Windows rules, so callers build it
// the same way on every platform. Every child is reaped: one that is still running when its
// Process is closed is waited for in the background, never left as a zombie.

#include <sys/types.h>

#include "core/io/ISystemFileObject.h"
#include "core/lang/String.h"
#include "core/lang/Strings.h"

namespace gt {
namespace core {

class Process {
 public:
  // The longest command line kept; longer lines are cut to this many units.
  static constexpr int MAX_COMMAND_LINE = 8191;
  // What exitCode() reads while the child still runs (the value Windows uses).
  static constexpr int STILL_ACTIVE = 259;
  // Window modes; they mean nothing for a child on this platform and are accepted and ignored.
  static constexpr int SHOW_HIDDEN = 1;
  static constexpr int SHOW_MINIMIZED = 2;
  static constexpr int SHOW_MAXIMIZED = 3;

  struct StartupInfo {
    String commandLine;
    bool showWindow = false;
    int showMode = 0;
    // A redirected stream goes to the given object's descriptor, or to /dev/null when none (or a
    // closed one) is given. Streams that are not redirected are the parent's own.
    bool redirectInput = false;
    ISystemFileObject* input = nullptr;
    bool redirectOutput = false;
    ISystemFileObject* output = nullptr;
    bool redirectError = false;
    ISystemFileObject* error = nullptr;
    // Empty: the parent's working directory.
    String workingDirectory;
  };

  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Closes (the child keeps running).
  virtual ~Process();

  // False when a child is already held, the command line is empty or the program cannot be
  // started. The program is looked up on PATH unless it contains "/".
  bool start(const StartupInfo& info);
  bool start(const String& commandLine);

  // A child is held and has not ended.
  bool isRunning() const;
  // True once the child has ended within timeoutMs (negative: no limit); false without a child.
  bool wait(int timeoutMs) const;
  // The exit status; a child ended by a signal reads the signal number (so kill() gives 9).
  // STILL_ACTIVE while it runs, 0 without a child or when the status cannot be read.
  int exitCode() const;
  // The child's id, or -1 without a child.
  int processId() const { return m_pid > 0 ? static_cast<int>(m_pid) : -1; }
  // Ends the child at once (SIGKILL) and waits for it; its exit code then reads 9.
  bool kill();
  // Forgets the child; it keeps running and is reaped in the background.
  void close();

  // The arguments of a command line by the Windows rules: spaces and tabs separate, double quotes
  // group and are removed ("" inside quotes is a literal quote), 2n backslashes before a quote
  // give n backslashes, 2n+1 give n and a literal quote, other backslashes are literal.
  static Strings splitCommandLine(const String& commandLine);

 private:
  // Collects the exit status if the child has ended; true when it has.
  bool _poll() const;

  pid_t m_pid = 0;
  mutable bool m_ended = false;
  mutable int m_status = 0;
};

}  // namespace core
}  // namespace gt
