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

UdpForwardTask::UdpForwardTask(AccessControlService* acSvr, const ForwardOption& option)
    : ForwardTask(acSvr, option) {
  const bool started =
      m_thread.run([this]() { _threadLoop(m_thread, [this]() { _threadLoopUdp(); }); });
  GT_ASSERT(started);
}

UdpForwardTask::~UdpForwardTask() {
  m_thread.stop(-1);
}

void UdpForwardTask::installHandler(UdpTunnelChannel* tunnel, UdpForwardChannelManager* manager,
                                    const AccessControlService* acs, const String& key,
                                    const String& target) {
  tunnel->onSend = [manager, acs, key, target](long long cid, const Binary& data,
                                               const SocketAddress& origin) {
    if (!acs->isAllowed(origin)) {
      Console::printLog(key, u"拦截: " + origin.ip().toString());
      return;
    }
    SocketAddress address;
    if (!ForwardTarget::resolve(target, origin, &address)) return;
    UdpForwardChannel* flow = manager->find(origin);
    if (!flow) flow = manager->create(cid, address, origin);
    if (flow) flow->send(data);
  };
}

void UdpForwardTask::_threadLoopUdp() {
  m_connectionCount.store(0);
  m_delay.store(-1);
  if (m_server.isEmpty()) {
    _log(u"服务器地址无效");
    return;
  }
  _log(u"正在连接到: " + m_server);
  UdpTunnelChannel tunnel(m_server);
  if (!tunnel.isOpen()) {
    _log(u"连接失败: " + m_server);
    return;
  }
  UdpForwardChannelManager manager(tunnel.selector(), &tunnel);
  installHandler(&tunnel, &manager, m_acSvr, m_key, m_target);
  _log(u"正在绑定通道: " + m_server + u" [UDP]");
  if (!tunnel.bind(m_key)) {
    _log(u"绑定通道失败: " + tunnel.msg());
    return;
  }
  _log(u"在线");
  while (m_thread.getState() == Thread::State::RUNNING) {
    if (!tunnel.isOpen()) {
      _log(u"通道服务器断开: " + m_server);
      break;
    }
    tunnel.tick();
    manager.update();
    m_connectionCount.store(manager.count());
    m_delay.store(static_cast<int>(tunnel.delay()));
    _serveSnapshot([&manager](Array<ForwardConnection>& snapshot) {
      for (const auto& item : manager.channels()) {
        const UdpForwardChannel* flow = item.second;
        ForwardConnection connection;
        connection.protocol = u"UDP";
        connection.target = flow->target();
        connection.origin = flow->origin();
        connection.bytesToLocal = flow->bytesToLocal();
        connection.bytesFromLocal = flow->bytesFromLocal();
        connection.startTime = flow->startTime();
        snapshot.append(connection);
      }
    });
  }
  if (m_thread.getState() != Thread::State::RUNNING) tunnel.unbind();
  m_connectionCount.store(0);
  m_delay.store(-1);
}

}  // namespace webtask
