#include "core/lang/CrashHandler.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "core/lang/Assert.h"
#include "core/lang/CivilTime.h"

namespace gt {
namespace core {

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Large enough for the handler's own buffers (path, record) on top of the kernel's frame.
alignas(16) char g_altStack[64 * 1024];

size_t putText(char* buf, size_t pos, size_t size, const char* text) {
  while (*text && pos + 1 < size) buf[pos++] = *text++;
  return pos;
}

size_t putHex(char* buf, size_t pos, size_t size, unsigned long long v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v != 0);
  while (n > 0 && pos + 1 < size) buf[pos++] = digits[--n];
  return pos;
}

// Only async-signal-safe calls from here on: readlink, open, write, close, clock_gettime,
// sigaction, raise.
void onCrash(int sig, siginfo_t* info, void*) {
  char report[96];
  const unsigned long long address =
      info != nullptr ? reinterpret_cast<unsigned long long>(info->si_addr) : 0;
  CrashHandler::formatReport(sig, address, report, sizeof(report));
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  exe[n > 0 ? n : 0] = 0;
  Assert::writeLog(report, exe, 0);

  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Blocked while this handler runs; delivered with the default action as soon as it returns.
  raise(sig);
}

}  // namespace

void CrashHandler::formatReport(int code, unsigned long long address, char* buf,
                                unsigned long size) {
  if (size == 0) return;
  size_t pos = 0;
  pos = putText(buf, pos, size, "Error Code:");
  pos = putHex(buf, pos, size, static_cast<unsigned int>(code));
  pos = putText(buf, pos, size, ", Error Address:");
  pos = putHex(buf, pos, size, address);
  buf[pos] = 0;
}

bool CrashHandler::install() {
  // Read the time-zone data now: the handler must not do it.
  CivilTime::localOffset();

  stack_t ss;
  std::memset(&ss, 0, sizeof(ss));
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof(g_altStack);
  ss.ss_flags = 0;
  const bool haveStack = sigaltstack(&ss, nullptr) == 0;

  bool ok = true;
  for (int sig : kSignals) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = &onCrash;
    sa.sa_flags = SA_SIGINFO | (haveStack ? SA_ONSTACK : 0);
    sigemptyset(&sa.sa_mask);
    if (sigaction(sig, &sa, nullptr) != 0) ok = false;
  }
  return ok;
}

}  // namespace core
}  // namespace gt
