#pragma once
// What a TCP forwarding channel reports to its tunnel: the five agent notifications of one relayed
// connection. Implemented by TcpTunnelChannel; called on the task thread only.

#include "core/lang/Binary.h"

namespace gt {
namespace net {
class ReadRotation;
}
}  // namespace gt

namespace webtask {

class ITcpSocketLogic {
 public:
  // "channel_ack_connect": the local connection for cid is up (true) or failed / was refused.
  virtual void ackConnect(long long cid, bool connected) = 0;
  // "channel_send": bytes read from the local connection of cid.
  virtual void send(long long cid, const gt::core::Binary& data) = 0;
  // "channel_recv": grants the server length more bytes for cid.
  virtual void recv(long long cid, int length) = 0;
  // "channel_shutdown": the local connection of cid ended while the channel was open.
  virtual void shutdown(long long cid) = 0;
  // "channel_disconnect": a command named a cid this agent does not know.
  virtual void disconnect(long long cid) = 0;
  virtual ~ITcpSocketLogic() = default;
  // The rotation in which the channels take turns reading into the tunnel; null lets each read
  // as the server's grants allow.
  virtual gt::net::ReadRotation* readRotation() { return nullptr; }
};

}  // namespace webtask
