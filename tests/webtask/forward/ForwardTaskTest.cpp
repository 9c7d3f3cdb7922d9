// Forward tasks on their own threads: reconciliation of the wanted list, the session's log lines,
// the retry after a failed bind, unbind on stop, and the host side built on them.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/webtask/forward/ScriptedTunnelPeer.h"
#include "webtask/forward/HostForward.h"
#include "webtask/service/ForwardClient.h"
#include "webtask/task/ForwardTask.h"
#include "webtask/task/ForwardTaskManager.h"

using gt::core::Array;
using gt::core::String;
using testpeer::makeMessage;
using testpeer::ScriptedTunnelPeer;
using testpeer::value;
using webtask::ForwardClient;
using webtask::ForwardConnection;
using webtask::ForwardOption;
using webtask::ForwardTask;
using webtask::HostForward;
using webtask::Message;

namespace {

// Builds an address that nothing listens on: listenTcp binds an ephemeral loopback port and writes
// it to port, then the socket is closed at once. Tasks pointed at this address fail to connect and
// stay offline.
String closedPortAddress() {
  int port = 0;
  int fd = testsock::listenTcp("127.0.0.1", &port);
  ::close(fd);
  return u"127.0.0.1:" + String::valueOf(port);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Periods of milliseconds, so that the tests do not wait out the real ones.
webtask::ForwardTimings quick() {
  webtask::ForwardTimings timings;
  timings.pingInterval = 300;
  timings.requestTimeout = 3000;
  // All values are in milliseconds. The retry test below expects the second session no sooner than
  // 400 ms after the first, which leaves a margin under this 500 ms period.
  timings.retryPeriod = 500;
  return timings;
}

// Polls condition every 10 ms and returns false once the deadline has passed. The condition is
// checked at least once, even with a timeout of 0. For example, a 5000 ms timeout allows about 500
// checks.
template <class F>
bool waitUntil(F condition, int timeoutMs) {
  const long long deadline = testsock::nowMs() + timeoutMs;
  while (!condition()) {
    if (testsock::nowMs() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

TEST(ForwardTaskServiceTest, ReconcilesRunningTasksWithTheWantedList) {
  // Every task in this test targets the closed port, so none goes online and every state read here
  // is the offline one.
  const String server = closedPortAddress();
  const ForwardOption tcp(server, u"KA", u"TCP", u"loopback:1");
  const ForwardOption udp(server, u"KB", u"UDP", u"loopback:2");
  ForwardClient client;

  // Tasks log to stdout with "\r\n" line endings. The log is captured around each update so that
  // each batch of start and stop lines can be checked on its own.
  testing::internal::CaptureStdout();
  client.update({tcp, udp});
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(log, "<KA> 启动转发任务 [TCP] loopback:1\r\n")) << log;
  EXPECT_TRUE(contains(log, "<KB> 启动转发任务 [UDP] loopback:2\r\n")) << log;
  ASSERT_EQ(2, client.manager()->tasks().count());
  // Index 0 is taken as the TCP task, and the protocol check on the next line confirms that.
  ForwardTask* tcpTask = client.manager()->tasks()[0];
  EXPECT_EQ(String(u"TCP"), tcpTask->protocol());

  // Offline: no wait, an empty list.
  Array<ForwardConnection> connections;
  // A placeholder entry is added first, so the isEmpty check proves that getConnections clears the
  // array rather than leaving it untouched.
  connections.append(ForwardConnection());
  const long long start = testsock::nowMs();
  EXPECT_TRUE(tcpTask->getConnections(&connections));
  // Returning within a second shows that an offline task answers without waiting for any server
  // reply.
  EXPECT_LT(testsock::nowMs() - start, 1000);
  EXPECT_TRUE(connections.isEmpty());
  // A delay of -1 means no ping round trip has been measured yet.
  EXPECT_EQ(-1, tcpTask->delay());
  EXPECT_EQ(0, tcpTask->connectionCount());

  testing::internal::CaptureStdout();
  client.update({tcp, udp});
  log = testing::internal::GetCapturedStdout();
  // An identical list must log neither a start nor a stop.
  EXPECT_FALSE(contains(log, "转发任务")) << "the same list again changes nothing: " << log;
  ASSERT_EQ(2, client.manager()->tasks().count());
  // The same pointer shows the task was kept rather than recreated.
  EXPECT_EQ(tcpTask, client.manager()->tasks()[0]);

  // Protocols are case-sensitive; a task not wanted any more stops.
  const ForwardOption lower(server, u"KC", u"tcp", u"loopback:3");
  testing::internal::CaptureStdout();
  client.update({tcp, lower});
  log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(log, "<KB> 停止转发任务 [UDP] loopback:2\r\n")) << log;
  EXPECT_TRUE(contains(log, "<KC> 启动转发任务 [tcp] loopback:3\r\n")) << log;
  // "tcp" in lower case is not a known protocol. Its start is logged and then fails, so only KA
  // remains: KB was stopped and KC was never added.
  EXPECT_TRUE(contains(log, "转发任务启动失败, 协议: tcp\r\n")) << log;
  ASSERT_EQ(1, client.manager()->tasks().count());
  EXPECT_EQ(tcpTask, client.manager()->tasks()[0]);

  testing::internal::CaptureStdout();
  // An empty list stops every remaining task.
  client.update({});
  log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(log, "<KA> 停止转发任务 [TCP] loopback:1\r\n")) << log;
  EXPECT_EQ(0, client.manager()->tasks().count());
}

TEST(TcpForwardTaskTest, RetriesAfterAFailedBindThenServesAndUnbindsWhenStopped) {
  ScriptedTunnelPeer peer;
  std::atomic<int> binds{0};
  // The responder answers requests by their "do" field. Requests with any other command get an
  // empty Message.
  peer.responder = [&binds](const Message& request) {
    const std::string command = value(request, u"do");
    if (command == "bind") {
      // The counter spans sessions. The first bind (count 0) is refused with code 1 and a msg
      // text, and every later bind succeeds with sleep 0.
      if (binds++ == 0) return makeMessage({{u"code", "1"}, {u"msg", "忙"}});
      return makeMessage({{u"code", "0"}, {u"sleep", "0"}});
    }
    if (command == "unbind" || command == "ping") return makeMessage({{u"code", "0"}});
    return Message();
  };
  int gamePort = 0;
  // A local listener that the task connects channels to. Its ephemeral port goes into the option's
  // target.
  int game = testsock::listenTcp("127.0.0.1", &gamePort);
  ASSERT_GE(game, 0);
  const ForwardOption option(peer.address(), u"K", u"TCP",
                             u"127.0.0.1:" + String::valueOf(gamePort));

  testing::internal::CaptureStdout();
  std::string log;
  {
    // Uses the quick timings so that the retry after the refused bind comes after 500 ms instead
    // of the real period.
    ForwardClient client(quick());
    client.update({option});
    ForwardTask* task = client.manager()->tasks()[0];
    ASSERT_TRUE(peer.accept(5000));
    const long long firstConnect = testsock::nowMs();
    Message bind;
    ASSERT_TRUE(peer.next("bind", &bind, nullptr));
    EXPECT_EQ("K", value(bind, u"key"));
    // The failed bind ends the session; the next one comes with the retry period.
    ASSERT_TRUE(peer.accept(5000));
    // This is measured from just after the first accept, so it also covers the first bind's round
    // trip. It should therefore land at or above the 500 ms retry period, comfortably over 400.
    EXPECT_GE(testsock::nowMs() - firstConnect, 400);
    ASSERT_TRUE(peer.next("bind", nullptr, nullptr));

    // Online: a channel through the task reaches the game and is counted.
    ASSERT_TRUE(peer.send(makeMessage(
        {{u"do", "channel_connect"}, {u"cid", "1"}, {u"orig_addr", "203.0.113.7:4000"}})));
    Message ack;
    ASSERT_TRUE(peer.next("channel_ack_connect", &ack, nullptr));
    // connected "true" in the ack means the task reached the local listener for channel 1.
    EXPECT_EQ("true", value(ack, u"connected"));
    int accepted = testsock::acceptTcp(game, 5000);
    EXPECT_GE(accepted, 0);
    const long long deadline = testsock::nowMs() + 5000;
    // connectionCount is updated asynchronously, so it is polled for up to 5 s before the check.
    while (task->connectionCount() != 1 && testsock::nowMs() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(1, task->connectionCount());
    if (accepted >= 0) ::close(accepted);
  }  // deleting the client stops the task
  // The log is read only after the client's destructor has run, so the lines written while
  // stopping are included.
  log = testing::internal::GetCapturedStdout();
  // The unbind was sent by the task while stopping, and the peer kept it queued for this check.
  EXPECT_TRUE(peer.next("unbind", nullptr, nullptr)) << "a stopped task unbinds";
  const std::string server = peer.address().toStdString();
  // The expected lines are connecting, binding with [TCP], the bind failure carrying the refused
  // reply's msg text, and online.
  for (const std::string& line :
       {"<K> 正在连接到: " + server + "\r\n", "<K> 正在绑定通道: " + server + " [TCP]\r\n",
        std::string("<K> 绑定通道失败: 忙\r\n"), std::string("<K> 在线\r\n")}) {
    EXPECT_TRUE(contains(log, line)) << line << " missing in:\n" << log;
  }
  ::close(game);
}

TEST(TcpForwardTaskTest, LogsConnectFailuresAndEmptyServers) {
  const String server = closedPortAddress();
  testing::internal::CaptureStdout();
  {
    ForwardClient client;
    client.update({ForwardOption(server, u"K1", u"TCP", u"loopback:1"),
                   ForwardOption(u"", u"K2", u"UDP", u"loopback:1")});
    // Gives both tasks time to attempt their start before the client's destructor stops them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(log, "<K1> 连接失败: " + server.toStdString() + "\r\n")) << log;
  EXPECT_TRUE(contains(log, "<K2> 服务器地址无效\r\n")) << log;
}

TEST(HostForwardTest, OpenCloseAndPort) {
  testing::internal::CaptureStdout();
  {
    HostForward host;
    EXPECT_FALSE(host.isOpen());
    EXPECT_EQ(-1, host.port());
    EXPECT_EQ(-1, host.delay());
    // A negative port is refused and leaves the host closed.
    EXPECT_FALSE(host.open(-1));
    EXPECT_FALSE(host.isOpen());
    EXPECT_TRUE(host.open(25565));
    EXPECT_TRUE(host.isOpen());
    EXPECT_EQ(25565, host.port());
    // A second open while the host is open fails and keeps the first port.
    EXPECT_FALSE(host.open(25566)) << "close() comes first";
    EXPECT_EQ(25565, host.port());
    host.close();
    EXPECT_FALSE(host.isOpen());
    EXPECT_EQ(-1, host.port());
  }
  const std::string log = testing::internal::GetCapturedStdout();
  // Opening without a server set still leads to a task start that fails. The log shows this as the
  // failure line with nothing after the protocol label.
  EXPECT_TRUE(contains(log, "转发任务启动失败, 协议: \r\n")) << "no protocol yet: " << log;
}

TEST(HostForwardTest, EveryChangeRebindsTheRoom) {
  ScriptedTunnelPeer peer;
  testing::internal::CaptureStdout();
  std::unique_ptr<HostForward> host(new HostForward());
  host->setServer(peer.address(), u"HK", u"TCP");
  ASSERT_TRUE(peer.accept(5000));
  Message bind;
  ASSERT_TRUE(peer.next("bind", &bind, nullptr));
  EXPECT_EQ("HK", value(bind, u"key"));
  ASSERT_EQ(1, host->client()->manager()->tasks().count());
  // Before open, the host's single task targets loopback with port -1.
  EXPECT_EQ(String(u"loopback:-1"), host->client()->manager()->tasks()[0]->target());

  // Opening the game's port replaces the task: the old session unbinds, a new one binds.
  EXPECT_TRUE(host->open(25565));
  EXPECT_TRUE(peer.next("unbind", nullptr, nullptr));
  ASSERT_TRUE(peer.accept(5000));
  ASSERT_TRUE(peer.next("bind", nullptr, nullptr));
  ASSERT_EQ(1, host->client()->manager()->tasks().count());
  EXPECT_EQ(String(u"loopback:25565"), host->client()->manager()->tasks()[0]->target());

  // Destroying the host stops its task, which sends the final unbind.
  host.reset();
  EXPECT_TRUE(peer.next("unbind", nullptr, nullptr)) << "the last session unbinds on the way out";
  testing::internal::GetCapturedStdout();
}

TEST(TcpForwardTaskTest, NewAccessRulesCutRefusedChannelsWithoutTellingTheServer) {
  ScriptedTunnelPeer peer;
  int gamePort = 0;
  int game = testsock::listenTcp("127.0.0.1", &gamePort);
  ASSERT_GE(game, 0);
  {
    ForwardClient client;
    client.update(
        {ForwardOption(peer.address(), u"K", u"TCP", u"127.0.0.1:" + String::valueOf(gamePort))});
    ASSERT_TRUE(peer.accept(5000));
    ASSERT_TRUE(peer.next("bind", nullptr, nullptr));
    int games[2];
    // Two channels from different origins. Only the first origin's address is blacklisted below.
    const char* origins[2] = {"203.0.113.7:4000", "198.51.100.9:4000"};
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(peer.send(makeMessage({{u"do", "channel_connect"},
                                         {u"cid", std::to_string(i + 1)},
                                         {u"orig_addr", origins[i]}})));
      Message ack;
      ASSERT_TRUE(peer.next("channel_ack_connect", &ack, nullptr));
      ASSERT_EQ("true", value(ack, u"connected"));
      games[i] = testsock::acceptTcp(game, 5000);
      ASSERT_GE(games[i], 0);
    }
    // Drains the messages queued so far, so the later check sees only what followed
    // setAccessControl.
    peer.takeAll();

    webtask::AccessControlSettings settings;
    settings.blacklistEnabled = true;
    // The blacklist holds IPv4 addresses as the int form of IpAddress::value().
    settings.blacklist.append(static_cast<int>(gt::net::IpAddress(String(u"203.0.113.7")).value()));
    client.setAccessControl(settings);
    char byte;
    // The socket turning readable and recv returning 0 or less means the task closed its side of
    // the refused channel.
    ASSERT_TRUE(testsock::waitFd(games[0], false, 5000));
    EXPECT_LE(::recv(games[0], &byte, 1, 0), 0) << "the refused player is cut off";
    // Waiting 1.5 s gives any delayed cleanup time to run before the admitted channel is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past a cleanup
    EXPECT_FALSE(testsock::waitFd(games[1], false, 0)) << "the admitted player stays";
    // -1 with MSG_DONTWAIT means no data and no end of stream, so this connection is still open.
    EXPECT_EQ(-1, ::recv(games[1], &byte, 1, MSG_DONTWAIT));
    for (const Message& message : peer.takeAll()) {
      EXPECT_NE("channel_shutdown", value(message, u"do")) << "the server is not told";
    }
    ::close(games[0]);
    ::close(games[1]);
  }
  ::close(game);
}

TEST(TcpForwardTaskTest, SnapshotOfTheConnectionsOnceTheFirstPingMeasuredTheDelay) {
  ScriptedTunnelPeer peer;
  int gamePort = 0;
  int game = testsock::listenTcp("127.0.0.1", &gamePort);
  ASSERT_GE(game, 0);
  ForwardClient client(quick());
  client.update(
      {ForwardOption(peer.address(), u"K", u"TCP", u"127.0.0.1:" + String::valueOf(gamePort))});
  ForwardTask* task = client.manager()->tasks()[0];
  ASSERT_TRUE(peer.accept(5000));
  ASSERT_TRUE(peer.send(makeMessage(
      {{u"do", "channel_connect"}, {u"cid", "5"}, {u"orig_addr", "203.0.113.7:4000"}})));
  ASSERT_TRUE(peer.next("channel_ack_connect", nullptr, nullptr));
  int accepted = testsock::acceptTcp(game, 5000);
  ASSERT_GE(accepted, 0);
  // Sends three bytes ("abc") on channel 5 toward the local side, which bytesToLocal counts below.
  ASSERT_TRUE(peer.send(makeMessage({{u"do", "channel_send"}, {u"cid", "5"}, {u"buffer", "abc"}})));
  EXPECT_EQ(-1, task->delay()) << "unknown until the first ping";

  // With the quick timings a ping goes out every 300 ms. The delay becomes non-negative only once
  // a reply has been handled, hence the poll after it.
  ASSERT_TRUE(peer.next("ping", nullptr, nullptr, 5000));
  const long long deadline = testsock::nowMs() + 5000;
  while (task->delay() < 0 && testsock::nowMs() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(task->delay(), 0);
  Array<ForwardConnection> connections;
  ASSERT_TRUE(task->getConnections(&connections));
  ASSERT_EQ(1, connections.count());
  EXPECT_EQ(String(u"TCP"), connections[0].protocol);
  EXPECT_EQ(String(u"203.0.113.7:4000"), connections[0].origin.toString());
  EXPECT_EQ(gamePort, connections[0].target.port());
  // 3 is the length of "abc" sent on channel 5.
  EXPECT_EQ(3, connections[0].bytesToLocal);
  EXPECT_GT(connections[0].startTime.seconds(), 0);
  ::close(accepted);
  ::close(game);
}

TEST(UdpForwardTaskTest, NewAccessRulesDropRefusedFlows) {
  ScriptedTunnelPeer peer;
  const int game = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(game, 0);
  sockaddr_in address = testsock::makeAddress("127.0.0.1", 0);
  ASSERT_EQ(0, ::bind(game, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  socklen_t length = sizeof(address);
  // Reads back the ephemeral port the kernel chose for the bind to port 0, which becomes the UDP
  // task's target.
  getsockname(game, reinterpret_cast<sockaddr*>(&address), &length);
  {
    ForwardClient client(quick());
    client.update({ForwardOption(peer.address(), u"K", u"UDP",
                                 u"127.0.0.1:" + String::valueOf(ntohs(address.sin_port)))});
    ForwardTask* task = client.manager()->tasks()[0];
    ASSERT_TRUE(peer.accept(5000));
    ASSERT_TRUE(peer.next("bind", nullptr, nullptr));
    const char* origins[2] = {"203.0.113.7:4000", "198.51.100.9:4000"};
    for (int i = 0; i < 2; ++i) {
      // A UDP channel_send carrying orig_addr is enough to start a flow, without channel_connect.
      // The two origins make two flows.
      ASSERT_TRUE(peer.send(makeMessage({{u"do", "channel_send"},
                                         {u"cid", std::to_string(i + 1)},
                                         {u"orig_addr", origins[i]},
                                         {u"buffer", "hello"}})));
    }
    ASSERT_TRUE(waitUntil([&] { return task->connectionCount() == 2; }, 5000));

    webtask::AccessControlSettings settings;
    settings.blacklistEnabled = true;
    settings.blacklist.append(static_cast<int>(gt::net::IpAddress(String(u"203.0.113.7")).value()));
    // Captures stdout only to keep the task's log lines out of the test output.
    testing::internal::CaptureStdout();
    client.setAccessControl(settings);
    EXPECT_TRUE(waitUntil([&] { return task->connectionCount() == 1; }, 5000))
        << "the refused peer's flow is gone";
    Array<ForwardConnection> connections;
    // Waits for the first ping's delay before taking the snapshot, in the same order as the
    // snapshot test above.
    ASSERT_TRUE(waitUntil([&] { return task->delay() >= 0; }, 5000));
    ASSERT_TRUE(task->getConnections(&connections));
    ASSERT_EQ(1, connections.count());
    EXPECT_EQ(String(u"198.51.100.9:4000"), connections[0].origin.toString());
    testing::internal::GetCapturedStdout();
  }
  ::close(game);
}
