#pragma once
// The tunnel of a UDP forward task: each "channel_send" command is a datagram from a remote peer;
// datagrams of the local target go back as "channel_send" with "to_addr", dropped while the
// connection has 2 MiB or more unsent. Owned by a UdpForwardTask session; task thread only.

#include <functional>

#include "net/socket/SocketAddress.h"
#include "webtask/forward/IUdpSocketLogic.h"
#include "webtask/forward/TunnelChannel.h"

namespace webtask {

class UdpTunnelChannel : public TunnelChannel, public IUdpSocketLogic {
 public:
  // Every operation and callback: task thread only.
  static const int DROP_THRESHOLD = 2097152;

  UdpTunnelChannel(const gt::core::String& serverAddress,
                   const ForwardTimings& timings = ForwardTimings());
  ~UdpTunnelChannel() override;

  void onMessage(Message&& message, Reply reply) override;
  void send(long long cid, const gt::core::Binary& data, const gt::net::SocketAddress& to) override;

  using TunnelChannel::send;

  // Set by the owner (optional). Called from inside tick() or request().
  std::function<void(long long cid, const gt::core::Binary& data,
                     const gt::net::SocketAddress& orig)>
      onSend;
};

}  // namespace webtask
