#pragma once
// A forward task for UDP rooms: each session binds a UdpTunnelChannel and relays the datagrams of
// every remote peer through a UdpForwardChannelManager. Owned by ForwardTaskManager; the
// constructor starts the thread, the destructor stops it and waits (the session unbinds).

#include "core/lang/Thread.h"
#include "webtask/task/ForwardTask.h"

namespace webtask {

class UdpTunnelChannel;
class UdpForwardChannelManager;

class UdpForwardTask : public ForwardTask {
 public:
  UdpForwardTask(AccessControlService* acSvr, const ForwardOption& option);
  ~UdpForwardTask() override;

  // Joins a tunnel to its flow manager: refused origins are logged and dropped, the target is
  // resolved per origin, each datagram goes to its peer's flow. Task thread.
  static void installHandler(UdpTunnelChannel* tunnel, UdpForwardChannelManager* manager,
                             const AccessControlService* acs, const gt::core::String& key,
                             const gt::core::String& target);

 private:
  void _threadLoopUdp();

  gt::core::Thread m_thread;
};

}  // namespace webtask
