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

TcpForwardTask::TcpForwardTask(AccessControlService* acSvr, const ForwardOption& option)
    : ForwardTask(acSvr, option) {
  const bool started =
      m_thread.run([this]() { _threadLoop(m_thread, [this]() { _threadLoopTcp(); }); });
  GT_ASSERT(started);
}

TcpForwardTask::~TcpForwardTask() {
  m_thread.stop(-1);
}

void TcpForwardTask::installHandlers(TcpTunnelChannel* tunnel, TcpForwardChannelManager* manager,
                                     const AccessControlService* acs, const String& key,
                                     const String& target) {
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
    TcpForwardChannel* channel = manager->find(cid);
    if (!channel) {
      Console::printLog(key, u"未找到ID: " + String::valueOf(cid));
      tunnel->disconnect(cid);
    }
    return channel;
  };
  tunnel->onSend = [withChannel](long long cid, const Binary& data) {
    if (TcpForwardChannel* channel = withChannel(cid)) channel->send(data);
  };
  tunnel->onRecv = [withChannel](long long cid, int length) {
    if (TcpForwardChannel* channel = withChannel(cid)) channel->grant(length);
  };
  tunnel->onShutdown = [withChannel](long long cid) {
    if (TcpForwardChannel* channel = withChannel(cid)) channel->shutdown();
  };
  tunnel->onDisconnect = [withChannel](long long cid) {
    if (TcpForwardChannel* channel = withChannel(cid)) channel->disconnect();
  };
}

void TcpForwardTask::_threadLoopTcp() {
  m_connectionCount.store(0);
  m_delay.store(-1);
  if (m_server.isEmpty()) {
    _log(u"服务器地址无效");
    return;
  }
  _log(u"正在连接到: " + m_server);
  TcpTunnelChannel tunnel(m_server);
  if (!tunnel.isOpen()) {
    _log(u"连接失败: " + m_server);
    return;
  }
  // Declared after the tunnel: destroyed first, so its channels still report through it.
  TcpForwardChannelManager manager(tunnel.selector(), &tunnel);
  installHandlers(&tunnel, &manager, m_acSvr, m_key, m_target);
  _log(u"正在绑定通道: " + m_server + u" [TCP]");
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
    if (m_accessChanged.exchange(false)) {
      for (const auto& item : manager.channels()) {
        if (!m_acSvr->isAllowed(item.second->origin())) item.second->disconnect();
      }
    }
    _serveSnapshot([&manager](Array<ForwardConnection>& snapshot) {
      for (const auto& item : manager.channels()) {
        const TcpForwardChannel* channel = item.second;
        ForwardConnection connection;
        connection.protocol = u"TCP";
        connection.target = channel->target();
        connection.origin = channel->origin();
        connection.bytesToLocal = channel->bytesToLocal();
        connection.bytesFromLocal = channel->bytesFromLocal();
        connection.startTime = channel->startTime();
        snapshot.append(connection);
      }
    });
  }
  if (m_thread.getState() != Thread::State::RUNNING) tunnel.unbind();
  m_connectionCount.store(0);
  m_delay.store(-1);
}

}  // namespace webtask
