#pragma once
// The two questions every program answers before it starts anything (no window, no display, no
// files): "--help" (also "-h") prints the usage to standard output, "--version" prints one line
// "NAME VERSION". Arguments after "--" are values, never questions. Any thread, no state.

namespace gt {
namespace core {

class ProgramInfo {
 public:
  // The version of this build, e.g. "0.0.1".
  static const char* version();
  // True when the arguments ask one of the questions: the answer is printed and *exitCode is 0
  // (1 when standard output could not be written). False otherwise, and nothing happens.
  static bool answer(int argc, const char* const* argv, const char* name, const char* usage,
                     int* exitCode);
};

}  // namespace core
}  // namespace gt
