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
  // A refused request or connection of one kind ("api: too many connections from one
  // address"): the first one is written at once, later ones of the same kind at most once per
  // REFUSAL_PERIOD_MS, with the number refused in between, so that an attack shows in the log
  // without flooding it. Any thread.
  static void refusal(const core::String& component, const core::String& kind,
                      const core::String& detail);
  static constexpr int REFUSAL_PERIOD_MS = 10000;
};

}  // namespace server
}  // namespace gt
