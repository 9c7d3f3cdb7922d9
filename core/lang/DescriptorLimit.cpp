/*
 * Reads and raises the open-descriptor limit through getrlimit and setrlimit on RLIMIT_NOFILE.
 * raise runs its body once per process by call_once, and current reports -1 when the limit cannot
 * be read.
 */
#include "core/lang/DescriptorLimit.h"

#include <sys/resource.h>

#include <mutex>

namespace gt {
namespace core {

void DescriptorLimit::raise() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct rlimit limit = {};
    // Nothing is written when the soft limit already equals the hard limit, and a failing
    // setrlimit is ignored, so the limit stays where it was.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  });
}

long long DescriptorLimit::current() {
  struct rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  return static_cast<long long>(limit.rlim_cur);
}

}  // namespace core
}  // namespace gt
