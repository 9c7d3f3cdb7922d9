#pragma once
// A forward task for UDP rooms: each session binds a UdpTunnelChannel and relays the datagrams of
// every remote peer through a UdpForwardChannelManager. Owned by ForwardTaskManager; the
// constructor starts the thread, the destructor stops it and waits (the session unbinds).

#include <memory>

#include "webtask/task/ForwardTask.h"

namespace webtask {

class UdpTunnelChannel;
class UdpForwardChannelManager;

class UdpForwardTask : public ForwardTask {
 public:
  UdpForwardTask(AccessControlService* acSvr, const ForwardOption& option,
                 const ForwardTimings& timings = ForwardTimings());
  ~UdpForwardTask() override;

  // Joins a tunnel to its flow manager: refused origins are logged and dropped, the target is
  // resolved per origin, each datagram goes to its peer's flow. Task thread.
  static void installHandler(UdpTunnelChannel* tunnel, UdpForwardChannelManager* manager,
                             const AccessControlService* acs, const gt::core::String& key,
                             const gt::core::String& target);

 protected:
  std::unique_ptr<TunnelChannel> _openTunnel() override;
  void _attach(TunnelChannel* tunnel) override;
  void _detach() override;
  void _update() override;
  int _channelCount() const override;
  void _dropRefused() override;
  void _fillSnapshot(gt::core::Array<ForwardConnection>& snapshot) const override;

 private:
  std::unique_ptr<UdpForwardChannelManager> m_manager;
};

}  // namespace webtask
