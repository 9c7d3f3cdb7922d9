#pragma once
// One relayed connection or flow in a task's snapshot. Value type.

#include "core/lang/DateTime.h"
#include "core/lang/String.h"
#include "net/socket/SocketAddress.h"

namespace webtask {

class ForwardConnection {
 public:
  ForwardConnection() = default;
  virtual ~ForwardConnection() = default;
  ForwardConnection(const ForwardConnection&) = default;
  ForwardConnection& operator=(const ForwardConnection&) = default;

  gt::core::String protocol;  // "TCP" or "UDP"
  gt::net::SocketAddress target;
  gt::net::SocketAddress origin;
  long long bytesToLocal = 0;
  long long bytesFromLocal = 0;
  gt::core::DateTime startTime;
};

}  // namespace webtask
