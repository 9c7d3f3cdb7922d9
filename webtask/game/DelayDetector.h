#pragma once
// Measures how quickly a TCP connection to each tunnel server can be set up, all servers in
// parallel on its own task pool. Owned by the dialog or flow that measures; used from that one
// (user-interface) thread.

#include "core/lang/Array.h"
#include "core/lang/String.h"

namespace gt {
namespace net {
class SocketAddress;
}
namespace util {
class TaskPool;
}
}  // namespace gt

namespace webtask {

class DelayDetector {
 public:
  // No attempt connected.
  static constexpr int CONNECT_FAILED = -1;
  // The host could not be resolved to an IPv4 address.
  static constexpr int RESOLVE_FAILED = -2;
  // Every wait of one measurement, in milliseconds.
  static constexpr int TIMEOUT_MS = 3000;

  explicit DelayDetector(int threadCount);
  // Stops the pool, waiting for measurements under way (each is bounded by TIMEOUT_MS plus DNS).
  virtual ~DelayDetector();
  DelayDetector(const DelayDetector&) = delete;
  DelayDetector& operator=(const DelayDetector&) = delete;

  // Measures every "host:port" text and blocks until all are done; delays ends with one value
  // per address in the same order: the best connect time in ms, CONNECT_FAILED or
  // RESOLVE_FAILED. Owner's thread only.
  void ping(const gt::core::Array<gt::core::String>& addresses, gt::core::Array<int>* delays);

  // The index of the smallest non-negative delay (the earlier one on a tie), or -1 when every
  // delay is negative. Any thread.
  static int bestIndex(const gt::core::Array<int>& delays);
  // How the tunnel server dialog shows a delay: "解析失败", "连接失败", or the number and "ms".
  static gt::core::String describe(int delay);

  // One measurement as a pool task runs it (resolve, then up to three attempts within
  // TIMEOUT_MS). Any thread.
  static int measure(const gt::core::String& address);

 private:
  // One connect attempt: elapsed milliseconds, or -1.
  static int _calcSpeed(const gt::net::SocketAddress& address);

  gt::util::TaskPool* m_pool;
};

}  // namespace webtask
