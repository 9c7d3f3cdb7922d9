#pragma once
// The process's limit on open descriptors. Every relayed connection costs one or two, and the
// usual soft limit of 1024 would cap a busy room (or tunnel server) long before memory does, so
// the programs that relay raise it to the hard limit once. Process-wide.

namespace gt {
namespace core {

class DescriptorLimit {
 public:
  // Raises the soft limit to the hard limit; only the first call acts. Any thread.
  static void raise();
  // The soft limit now.
  static long long current();
};

}  // namespace core
}  // namespace gt
