/*
 * Turns tunnel commands into datagrams for a UDP forward: "channel_send" commands go to onSend,
 * and send() wraps a local answer into a "channel_send" notification.
 */
#include "webtask/forward/UdpTunnelChannel.h"

using gt::core::Binary;
using gt::core::String;
using gt::net::SocketAddress;

namespace webtask {

UdpTunnelChannel::UdpTunnelChannel(const String& serverAddress, const ForwardTimings& timings)
    : TunnelChannel(serverAddress, timings) {}

UdpTunnelChannel::~UdpTunnelChannel() = default;

void UdpTunnelChannel::onMessage(Message&& message, Reply reply) {
  // Without an onSend handler, channel_send falls through to the base class, which ignores it by
  // default.
  if (onSend && TunnelMessage::text(message, u"do") == u"channel_send") {
    // A missing "buffer" entry is passed on as an empty datagram.
    const Binary* buffer = message.find(u"buffer");
    onSend(TunnelMessage::toLongLong(message, u"cid"), buffer ? *buffer : Binary(),
           TunnelMessage::toAddress(message, u"orig_addr"));
    return;
  }
  TunnelChannel::onMessage(std::move(message), std::move(reply));
}

void UdpTunnelChannel::send(long long cid, const Binary& data, const SocketAddress& to) {
  if (unsentBytes() >= DROP_THRESHOLD) return;
  Message message = TunnelMessage::notification(u"channel_send", cid);
  message.set(u"buffer", data);
  TunnelMessage::setAddress(message, u"to_addr", to);
  TunnelChannel::send(message);
}

}  // namespace webtask
