#pragma once
// A forward task for TCP rooms: each session binds a TcpTunnelChannel and relays every channel the
// server opens to the target through a TcpForwardChannelManager. Owned by ForwardTaskManager; the
// constructor starts the thread, the destructor stops it and waits (the session unbinds).

#include <memory>

#include "webtask/task/ForwardTask.h"

namespace webtask {

class TcpTunnelChannel;
class TcpForwardChannelManager;

class TcpForwardTask : public ForwardTask {
 public:
  TcpForwardTask(AccessControlService* acSvr, const ForwardOption& option,
                 const ForwardTimings& timings = ForwardTimings());
  ~TcpForwardTask() override;

  // Joins a tunnel to its channel manager: the five command handlers (connect with access control
  // and target resolution; send, recv, shutdown, disconnect by id, answering an unknown id with
  // "channel_disconnect"). key prefixes the log lines. Task thread.
  static void installHandlers(TcpTunnelChannel* tunnel, TcpForwardChannelManager* manager,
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
  std::unique_ptr<TcpForwardChannelManager> m_manager;
};

}  // namespace webtask
