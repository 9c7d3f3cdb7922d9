#pragma once
// A forward task for TCP rooms: each session binds a TcpTunnelChannel and relays every channel the
// server opens to the target through a TcpForwardChannelManager. Owned by ForwardTaskManager; the
// constructor starts the thread, the destructor stops it and waits (the session unbinds).

#include "core/lang/Thread.h"
#include "webtask/task/ForwardTask.h"

namespace webtask {

class TcpTunnelChannel;
class TcpForwardChannelManager;

class TcpForwardTask : public ForwardTask {
 public:
  TcpForwardTask(AccessControlService* acSvr, const ForwardOption& option);
  ~TcpForwardTask() override;

  // Joins a tunnel to its channel manager: the five command handlers (connect with access control
  // and target resolution; send, recv, shutdown, disconnect by id, answering an unknown id with
  // "channel_disconnect"). key prefixes the log lines. Task thread.
  static void installHandlers(TcpTunnelChannel* tunnel, TcpForwardChannelManager* manager,
                              const AccessControlService* acs, const gt::core::String& key,
                              const gt::core::String& target);

 private:
  // One tunnel session on the task thread.
  void _threadLoopTcp();

  gt::core::Thread m_thread;
};

}  // namespace webtask
