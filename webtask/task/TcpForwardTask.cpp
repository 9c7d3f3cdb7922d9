/*
 * Relays TCP connections that the server opens over a tunnel to a local target, as the TCP variant
 * of ForwardTask. The constructor starts the task and the destructor stops it. In between, the
 * overridden hooks open a TcpTunnelChannel, attach a TcpForwardChannelManager to it, pump the
 * manager with update and drop it on detach. installHandlers wires the tunnel's five command
 * callbacks to that manager. The access-control service is checked when a connection opens, and
 * again later to cut channels whose origin is no longer allowed.
 */
#include "webtask/task/TcpForwardTask.h"

#include <memory>

#include "core/lang/Assert.h"
#include "core/lang/Console.h"
#include "webtask/forward/ForwardTarget.h"
#include "webtask/forward/TcpForwardChannelManager.h"
#include "webtask/forward/TcpTunnelChannel.h"
#include "webtask/task/AccessControlService.h"

using gt::core::Array;
using gt::core::Binary;
using gt::core::Console;
using gt::core::String;
using gt::core::Thread;
using gt::net::SocketAddress;

namespace webtask {

TcpForwardTask::TcpForwardTask(AccessControlService* acSvr, const ForwardOption& option,
                               const ForwardTimings& timings)
    : ForwardTask(acSvr, option, timings) {
  _start();
}

TcpForwardTask::~TcpForwardTask() {
  // This runs before m_manager is destroyed, because members are destroyed only after the
  // destructor body returns.
  _stop();
}

void TcpForwardTask::installHandlers(TcpTunnelChannel* tunnel, TcpForwardChannelManager* manager,
                                     const AccessControlService* acs, const String& key,
                                     const String& target) {
  // A connect is refused with ackConnect(cid, false) in three cases: the origin is not allowed
  // (its IP is logged), the target does not resolve for that origin, or the manager returns no
  // channel. A successful create sends no answer from here.
  tunnel->onConnect = [tunnel, manager, acs, key, target](long long cid,
                                                          const SocketAddress& origin) {
    TcpForwardChannel* channel = nullptr;
    if (acs->isAllowed(origin)) {
      SocketAddress address;
      if (ForwardTarget::resolve(target, origin, &address)) {
        channel = manager->create(cid, address, origin);
      }
    } else {
      Console::printLog(key, u"拦截: " + origin.ip().toString());
    }
    if (!channel) tunnel->ackConnect(cid, false);
  };
  // The four commands on an existing channel share the unknown-id answer.
  auto withChannel = [tunnel, manager, key](long long cid) -> TcpForwardChannel* {
    // An unknown id is logged and answered with a tunnel disconnect. Returning nullptr makes the
    // calling handler skip its command.
    TcpForwardChannel* channel = manager->find(cid);
    if (!channel) {
      Console::printLog(key, u"未找到ID: " + String::valueOf(cid));
      tunnel->disconnect(cid);
    }
    return channel;
  };
  // Each handler copies withChannel, which holds the raw tunnel and manager pointers. Neither
  // object is owned by the handlers.
  tunnel->onSend = [withChannel](long long cid, const Binary& data) {
    if (TcpForwardChannel* channel = withChannel(cid)) channel->send(data);
  };
  tunnel->onRecv = [withChannel](long long cid, int length) {
    // The length from a recv command goes to the channel's grant, not to a read.
    if (TcpForwardChannel* channel = withChannel(cid)) channel->grant(length);
  };
  tunnel->onShutdown = [withChannel](long long cid) {
    if (TcpForwardChannel* channel = withChannel(cid)) channel->shutdown();
  };
  tunnel->onDisconnect = [withChannel](long long cid) {
    if (TcpForwardChannel* channel = withChannel(cid)) channel->disconnect();
  };
}

std::unique_ptr<TunnelChannel> TcpForwardTask::_openTunnel() {
  // The tunnel is built from the base class's server() and timings().
  return std::unique_ptr<TunnelChannel>(new TcpTunnelChannel(server(), timings()));
}

void TcpForwardTask::_attach(TunnelChannel* tunnel) {
  // The cast assumes the tunnel is the TcpTunnelChannel that _openTunnel created.
  TcpTunnelChannel* tcp = static_cast<TcpTunnelChannel*>(tunnel);
  // A new manager replaces any previous one and uses the tunnel's selector. Closing idle channels
  // after channelIdleTimeout is left to the manager.
  m_manager.reset(new TcpForwardChannelManager(tcp->selector(), tcp));
  m_manager->setIdleTimeout(timings().channelIdleTimeout);
  installHandlers(tcp, m_manager.get(), m_acSvr, key(), target());
}

void TcpForwardTask::_detach() {
  // _update, _channelCount, _dropRefused and _fillSnapshot all dereference m_manager, so each
  // needs a prior _attach.
  m_manager.reset();
}

void TcpForwardTask::_update() {
  m_manager->update();
}

int TcpForwardTask::_channelCount() const {
  return m_manager->count();
}

void TcpForwardTask::_dropRefused() {
  for (const auto& item : m_manager->channels()) {
    // Every live channel is rechecked against the current rules, so a rule change also cuts
    // connections that are already open.
    if (!m_acSvr->isAllowed(item.second->origin())) item.second->disconnect();
  }
}

void TcpForwardTask::_fillSnapshot(Array<ForwardConnection>& snapshot) const {
  for (const auto& item : m_manager->channels()) {
    const TcpForwardChannel* channel = item.second;
    ForwardConnection connection;
    // Each row copies the channel's addresses, its byte counters in both directions and its start
    // time, tagged TCP.
    connection.protocol = u"TCP";
    connection.target = channel->target();
    connection.origin = channel->origin();
    connection.bytesToLocal = channel->bytesToLocal();
    connection.bytesFromLocal = channel->bytesFromLocal();
    connection.startTime = channel->startTime();
    snapshot.append(connection);
  }
}

}  // namespace webtask
