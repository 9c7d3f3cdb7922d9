#pragma once
// Status lines of the reference service on standard output, one per event worth knowing
// (listening, bound, unbound), flushed at once so scripts and tests can follow them.

#include "core/lang/String.h"

namespace gt {
namespace server {

class ServerLog {
 public:
  // "[component] text" and a line feed. Any thread.
  static void line(const core::String& component, const core::String& text);
  // The text and a line feed on standard error. Any thread.
  static void error(const core::String& text);
};

}  // namespace server
}  // namespace gt
