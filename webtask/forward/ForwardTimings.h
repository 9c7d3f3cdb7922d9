#pragma once
// The periods and limits of a forward task, passed down to its tunnel and its channels. The
// defaults are the product's; tests pass milliseconds so that they need not wait out real
// periods. A plain value.

namespace webtask {

struct ForwardTimings {
  // A ping on the tunnel this often; its smoothed round trip is the task's delay.
  int pingInterval = 30000;
  // How long bind, unbind and ping wait for their answer.
  int requestTimeout = 30000;
  // A new tunnel session starts at most this often.
  int retryPeriod = 10000;
  // A relayed connection (TCP) or flow (UDP) without traffic this long is closed.
  int channelIdleTimeout = 900000;
};

}  // namespace webtask
