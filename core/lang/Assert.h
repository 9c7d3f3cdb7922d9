#pragma once

// Broken invariants end the process: GT_ASSERT(expr) hands the expression text, the source path
// (inside its library, without extension, e.g. "channel/TcpSocketChannel") and the line to the
// installed handler, which by default appends a record to "assert.log" next to the executable,
// and then ends the process at once with exit code -1 (no unwinding, no atexit handlers).
//
// This header depends on nothing else of the library, so that every class may assert.

namespace gt {
namespace core {

// Receives every failure report: failed assertions, exceptions that escaped a thread, crashes.
// Texts are UTF-8; line is 0 or -1 for reports that are not tied to a source line.
using AssertHandler = void (*)(const char* report, const char* file, int line);

// The assertion handler and the "assert.log" writer; owned by nobody, process-wide.
class Assert {
 public:
  // Installs a handler (null restores the log writer) and returns the previous one. Any thread.
  static AssertHandler setHandler(AssertHandler handler);
  static AssertHandler handler();

  // Hands a report to the installed handler; the caller decides whether the process ends.
  static void report(const char* report, const char* file, int line);

  // The default handler: appends the six-line record (CR LF endings) to program dir +
  // "/assert.log". Uses only async-signal-safe calls and allocates nothing; a record that cannot be
  // written is lost. Long texts are written in pieces and are never cut.
  static void writeLog(const char* report, const char* file, int line);

  // The log's path (program directory + "/assert.log", or the folder set below + "/assert.log")
  // into buf; false when it does not fit.
  static bool logPath(char* buf, unsigned long size);
  // Writes the log into this folder instead of the program's (null or empty: the program's
  // again). The folder must exist. Call at start-up, before other threads run.
  static void setLogDirectory(const char* directory);

  // What GT_ASSERT calls on failure: reports (expression, source path of sourceFile, line) and
  // ends the process with exit code -1.
  [[noreturn]] static void fail(const char* expression, const char* sourceFile, int line);

  // sourceFile (a compiler path) as the path inside its library without extension:
  // "/repo/net/channel/TcpSocketChannel.cpp" gives "channel/TcpSocketChannel".
  static void sourceName(const char* sourceFile, char* buf, unsigned long size);
};

}  // namespace core
}  // namespace gt

// Variadic so that an expression with top-level commas (template arguments, lambdas) is one
// assertion; the report is the expression's text as written.
#define GT_ASSERT(...)                  \
  ((__VA_ARGS__) ? static_cast<void>(0) \
                 : ::gt::core::Assert::fail(#__VA_ARGS__, __FILE__, __LINE__))

// The same with a report text of its own, for invariants whose established text differs from
// the expression checked here.
#define GT_ASSERT_TEXT(expr, text) \
  ((expr) ? static_cast<void>(0) : ::gt::core::Assert::fail((text), __FILE__, __LINE__))
