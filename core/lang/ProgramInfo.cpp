/*
 * Answers --help and --version before a program starts anything else. answer() scans the arguments
 * up to "--", then prints either the usage or "name version" to standard output. It reports
 * through *exitCode whether the write and the flush both succeeded.
 */
#include "core/lang/ProgramInfo.h"

#include <cstdio>
#include <cstring>

#ifndef VANTOREL_VERSION
#error "VANTOREL_VERSION comes from the build (core/CMakeLists.txt)"
#endif

namespace gt {
namespace core {

const char* ProgramInfo::version() {
  return VANTOREL_VERSION;
}

bool ProgramInfo::answer(int argc, const char* const* argv, const char* name, const char* usage,
                         int* exitCode) {
  bool help = false;
  bool askVersion = false;
  // Starts at 1 because argv[0] is the program name; a null entry ends the scan early.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) help = true;
    if (std::strcmp(arg, "--version") == 0) askVersion = true;
  }
  if (!help && !askVersion) return false;
  // Help wins when both are given: it mentions the version option too.
  int failed = 0;
  if (help) {
    failed |= std::fputs(usage, stdout) < 0;
  } else {
    failed |= std::printf("%s %s\n", name, ProgramInfo::version()) < 0;
  }
  // The flush is checked as well, because a buffered write error may only show up when stdout is
  // flushed.
  failed |= std::fflush(stdout) != 0;
  *exitCode = failed ? 1 : 0;
  return true;
}

}  // namespace core
}  // namespace gt
