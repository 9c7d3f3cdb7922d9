#pragma once
// What a UDP forwarding flow reports to its tunnel: one datagram from the local target, going back
// to remote peer `to`. Implemented by UdpTunnelChannel; called on the task thread only.

#include "core/lang/Binary.h"
#include "net/socket/SocketAddress.h"

namespace webtask {

class IUdpSocketLogic {
 public:
  // "channel_send" with "to_addr"; may drop the datagram when the tunnel is congested.
  virtual void send(long long cid, const gt::core::Binary& data,
                    const gt::net::SocketAddress& to) = 0;
  virtual ~IUdpSocketLogic() = default;
};

}  // namespace webtask
