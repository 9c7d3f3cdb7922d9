/*
 * Relays UDP datagrams between a tunnel and a local target, as the UDP variant of ForwardTask,
 * keeping one flow per remote origin address. The hooks mirror the TCP task: a UdpTunnelChannel is
 * opened, a UdpForwardChannelManager with the idle timeout is attached, and installHandler routes
 * each incoming datagram. There is no connect step, so access control and target resolution run on
 * every datagram.
 */
#include "webtask/task/UdpForwardTask.h"

#include "core/lang/Assert.h"
#include "core/lang/Console.h"
#include "webtask/forward/ForwardTarget.h"
#include "webtask/forward/UdpForwardChannelManager.h"
#include "webtask/forward/UdpTunnelChannel.h"
#include "webtask/task/AccessControlService.h"

using gt::core::Array;
using gt::core::Binary;
using gt::core::Console;
using gt::core::String;
using gt::core::Thread;
using gt::net::SocketAddress;

namespace webtask {

UdpForwardTask::UdpForwardTask(AccessControlService* acSvr, const ForwardOption& option,
                               const ForwardTimings& timings)
    : ForwardTask(acSvr, option, timings) {
  _start();
}

UdpForwardTask::~UdpForwardTask() {
  _stop();
}

void UdpForwardTask::installHandler(UdpTunnelChannel* tunnel, UdpForwardChannelManager* manager,
                                    const AccessControlService* acs, const String& key,
                                    const String& target) {
  // Only send is handled here, and each datagram carries its own origin.
  tunnel->onSend = [manager, acs, key, target](long long cid, const Binary& data,
                                               const SocketAddress& origin) {
    // A refused datagram is logged and dropped, with no reply to the tunnel.
    if (!acs->isAllowed(origin)) {
      Console::printLog(key, u"拦截: " + origin.ip().toString());
      return;
    }
    SocketAddress address;
    // If the target does not resolve, the datagram is dropped without a log line.
    if (!ForwardTarget::resolve(target, origin, &address)) return;
    UdpForwardChannel* flow = manager->find(origin);
    if (!flow) flow = manager->create(cid, address, origin);
    if (flow) flow->send(data);
  };
}

std::unique_ptr<TunnelChannel> UdpForwardTask::_openTunnel() {
  return std::unique_ptr<TunnelChannel>(new UdpTunnelChannel(server(), timings()));
}

void UdpForwardTask::_attach(TunnelChannel* tunnel) {
  // The cast assumes the tunnel is the UdpTunnelChannel that _openTunnel created.
  UdpTunnelChannel* udp = static_cast<UdpTunnelChannel*>(tunnel);
  m_manager.reset(new UdpForwardChannelManager(udp->selector(), udp));
  m_manager->setIdleTimeout(timings().channelIdleTimeout);
  installHandler(udp, m_manager.get(), m_acSvr, key(), target());
}

void UdpForwardTask::_detach() {
  m_manager.reset();
}

void UdpForwardTask::_update() {
  m_manager->update();
}

int UdpForwardTask::_channelCount() const {
  return m_manager->count();
}

void UdpForwardTask::_dropRefused() {
  gt::core::Array<long long> refused;
  for (const auto& item : m_manager->channels()) {
    // Ids are collected first and removed after the loop, so the channel map is not changed while
    // it is being iterated.
    if (!m_acSvr->isAllowed(item.second->origin())) refused.append(item.first);
  }
  for (long long flow : refused) m_manager->remove(flow);
}

void UdpForwardTask::_fillSnapshot(Array<ForwardConnection>& snapshot) const {
  for (const auto& item : m_manager->channels()) {
    const UdpForwardChannel* flow = item.second;
    ForwardConnection connection;
    // Each row is tagged UDP and otherwise carries the same fields as the TCP snapshot.
    connection.protocol = u"UDP";
    connection.target = flow->target();
    connection.origin = flow->origin();
    connection.bytesToLocal = flow->bytesToLocal();
    connection.bytesFromLocal = flow->bytesFromLocal();
    connection.startTime = flow->startTime();
    snapshot.append(connection);
  }
}

}  // namespace webtask
