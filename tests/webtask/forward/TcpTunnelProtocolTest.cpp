// The agent's TCP relay as the tunnel server sees it: a scripted server drives a TcpTunnelChannel
// joined to its channel manager by the task's handlers, with a real local game socket.
#include <gtest/gtest.h>

#include <random>

#include "net/socket/SocketEventSelector.h"
#include "tests/webtask/forward/ScriptedTunnelPeer.h"
#include "webtask/forward/TcpForwardChannelManager.h"
#include "webtask/forward/TcpTunnelChannel.h"
#include "webtask/task/AccessControlService.h"
#include "webtask/task/TcpForwardTask.h"

using gt::core::String;
using testpeer::makeMessage;
using testpeer::ScriptedTunnelPeer;
using testpeer::value;
using webtask::AccessControlService;
using webtask::AccessControlSettings;
using webtask::Message;
using webtask::TcpForwardChannelManager;
using webtask::TcpForwardTask;
using webtask::TcpTunnelChannel;

namespace {

class TcpTunnelProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_gameListener = testsock::listenTcp("127.0.0.1", &m_gamePort);
    ASSERT_GE(m_gameListener, 0);
    start(u"127.0.0.1:" + String::valueOf(m_gamePort));
  }
  void TearDown() override {
    m_manager.reset();
    m_tunnel.reset();
    if (m_game >= 0) ::close(m_game);
    if (m_gameListener >= 0) ::close(m_gameListener);
  }

  void start(const String& target) {
    m_manager.reset();
    m_tunnel.reset(new TcpTunnelChannel(peer.address()));
    ASSERT_TRUE(m_tunnel->isOpen());
    ASSERT_TRUE(peer.accept());
    m_manager.reset(new TcpForwardChannelManager(m_tunnel->selector(), m_tunnel.get()));
    TcpForwardTask::installHandlers(m_tunnel.get(), m_manager.get(), &acs, u"KEY", target);
  }

  // One turn of the agent as the task runs it (without the pings and the server's sleep).
  void drive() {
    m_tunnel->selector()->select(10);
    m_manager->update();
  }
  std::function<void()> driver() {
    return [this] { drive(); };
  }
  void settle(int ms) {
    const long long end = testsock::nowMs() + ms;
    while (testsock::nowMs() < end) drive();
  }

  static Message command(const char* what, long long cid,
                         std::initializer_list<std::pair<const char16_t*, std::string>> more = {}) {
    Message message = makeMessage({{u"do", what}, {u"cid", std::to_string(cid)}});
    for (const auto& item : more)
      message.set(item.first, gt::core::Binary::fromStdString(item.second));
    return message;
  }
  static Message connectCommand(long long cid, const std::string& orig = "203.0.113.7:4000") {
    return command("channel_connect", cid, {{u"orig_addr", orig}});
  }

  // Connects cid through the server and takes the game's side of it.
  void open(long long cid) {
    ASSERT_TRUE(peer.send(connectCommand(cid)));
    Message ack;
    ASSERT_TRUE(peer.next("channel_ack_connect", &ack, driver()));
    ASSERT_EQ("true", value(ack, u"connected"));
    m_game = testsock::acceptTcp(m_gameListener, 5000);
    ASSERT_GE(m_game, 0);
  }

  // The payload of the channel_send messages for cid until count bytes arrived.
  std::string collect(long long cid, size_t count, int timeoutMs = 10000) {
    std::string data;
    const long long deadline = testsock::nowMs() + timeoutMs;
    Message message;
    while (data.size() < count && testsock::nowMs() < deadline) {
      if (!peer.next("channel_send", &message, driver(), 200)) continue;
      EXPECT_EQ(std::to_string(cid), value(message, u"cid"));
      data += value(message, u"buffer");
    }
    return data;
  }

  ScriptedTunnelPeer peer;
  AccessControlService acs;
  std::unique_ptr<TcpTunnelChannel> m_tunnel;
  std::unique_ptr<TcpForwardChannelManager> m_manager;
  int m_gameListener = -1;
  int m_gamePort = 0;
  int m_game = -1;
};

}  // namespace

TEST_F(TcpTunnelProtocolTest, RelaysOneConnectionFromConnectToShutdown) {
  ASSERT_TRUE(peer.send(connectCommand(5)));
  Message ack;
  Message grant;
  ASSERT_TRUE(peer.next("channel_ack_connect", &ack, driver()));
  EXPECT_EQ("5", value(ack, u"cid"));
  EXPECT_EQ("true", value(ack, u"connected"));
  EXPECT_EQ(3, ack.count()) << "no reply stamps on notifications";
  ASSERT_TRUE(peer.next("channel_recv", &grant, driver()));
  EXPECT_EQ("5", value(grant, u"cid"));
  EXPECT_EQ("131072", value(grant, u"length"));
  m_game = testsock::acceptTcp(m_gameListener, 5000);
  ASSERT_GE(m_game, 0);

  // Server to game.
  ASSERT_TRUE(peer.send(command("channel_send", 5, {{u"buffer", "hello"}})));
  std::string got(5, '\0');
  std::thread reader([&] { testsock::readExact(m_game, &got[0], 5, 5000); });
  settle(200);
  reader.join();
  EXPECT_EQ("hello", got);

  // Game to server, paced by the server's grants.
  ASSERT_TRUE(testsock::writeAll(m_game, "world, and more"));
  settle(100);
  EXPECT_TRUE(peer.takeAll().empty()) << "nothing is read from the game before a grant";
  ASSERT_TRUE(peer.send(command("channel_recv", 5, {{u"length", "5"}})));
  EXPECT_EQ("world", collect(5, 5));

  // The remote side ends: the game sees the end and may still answer; its own end is the
  // agent's last word for cid 5.
  ASSERT_TRUE(peer.send(command("channel_shutdown", 5)));
  std::string rest;
  std::thread ender([&] { testsock::readToEnd(m_game, &rest, 5000); });
  settle(300);
  ender.join();
  EXPECT_EQ("", rest);
  EXPECT_EQ(1, m_manager->count());
  ASSERT_TRUE(peer.send(command("channel_recv", 5, {{u"length", "100"}})));
  EXPECT_EQ(", and more", collect(5, 10)) << "the game's side still flows after the end";
  ASSERT_TRUE(testsock::writeAll(m_game, "last words"));
  EXPECT_EQ("last words", collect(5, 10));
  ::close(m_game);
  m_game = -1;
  Message end;
  ASSERT_TRUE(peer.next("channel_shutdown", &end, driver()));
  EXPECT_EQ("5", value(end, u"cid"));
  settle(1500);
  EXPECT_TRUE(peer.takeAll().empty());
  EXPECT_EQ(0, m_manager->count());
}

TEST_F(TcpTunnelProtocolTest, GameSideEndIsReportedAsShutdown) {
  open(8);
  ::close(m_game);
  m_game = -1;
  ASSERT_TRUE(peer.send(command("channel_recv", 8, {{u"length", "100"}})));
  Message shutdown;
  ASSERT_TRUE(peer.next("channel_shutdown", &shutdown, driver(), 5000));
  EXPECT_EQ("8", value(shutdown, u"cid"));
}

TEST_F(TcpTunnelProtocolTest, CommandsForUnknownIdsAreAnsweredWithDisconnect) {
  for (const char* what :
       {"channel_send", "channel_recv", "channel_shutdown", "channel_disconnect"}) {
    SCOPED_TRACE(what);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(peer.send(command(what, 999, {{u"buffer", "x"}, {u"length", "1"}})));
    Message answer;
    const bool answered = peer.next("channel_disconnect", &answer, driver());
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);
    EXPECT_EQ("999", value(answer, u"cid"));
    EXPECT_EQ(2, answer.count());
    EXPECT_NE(std::string::npos, log.find("<KEY> 未找到ID: 999\r\n")) << log;
  }
}

TEST_F(TcpTunnelProtocolTest, RefusedOriginsUnusableTargetsAndReusedIdsGetAckFalse) {
  open(1);
  // A second channel_connect for an id in use leaves the first channel alone.
  ASSERT_TRUE(peer.send(connectCommand(1, "198.51.100.1:1")));
  Message ack;
  ASSERT_TRUE(peer.next("channel_ack_connect", &ack, driver()));
  EXPECT_EQ("false", value(ack, u"connected"));
  ASSERT_TRUE(peer.send(command("channel_send", 1, {{u"buffer", "still here"}})));
  std::string got(10, '\0');
  std::thread reader([&] { testsock::readExact(m_game, &got[0], 10, 5000); });
  settle(200);
  reader.join();
  EXPECT_EQ("still here", got);

  // An enabled, empty whitelist refuses everyone, with a log line naming the address.
  AccessControlSettings nobody;
  nobody.whitelistEnabled = true;
  acs.set(nobody);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(peer.send(connectCommand(2, "203.0.113.9:6000")));
  const bool refused = peer.next("channel_ack_connect", &ack, driver());
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(refused);
  EXPECT_EQ("2", value(ack, u"cid"));
  EXPECT_EQ("false", value(ack, u"connected"));
  EXPECT_NE(std::string::npos, log.find("<KEY> 拦截: 203.0.113.9\r\n")) << log;
  EXPECT_EQ(1, m_manager->count());
}

TEST_F(TcpTunnelProtocolTest, ClosedGamePortIsRefusedWithoutALogLine) {
  start(u"loopback:-1");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(peer.send(connectCommand(3)));
  Message ack;
  const bool answered = peer.next("channel_ack_connect", &ack, driver());
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answered);
  EXPECT_EQ("false", value(ack, u"connected"));
  EXPECT_EQ("", log);
}

TEST_F(TcpTunnelProtocolTest, LoopbackTargetUsesTheOriginsOwnLoopbackAddress) {
  int port = 0;
  int game = testsock::listenTcp("127.10.1.2", &port);
  ASSERT_GE(game, 0);
  start(u"LoopBack:" + String::valueOf(port));
  ASSERT_TRUE(peer.send(connectCommand(4, "10.1.2.3:5")));
  Message ack;
  ASSERT_TRUE(peer.next("channel_ack_connect", &ack, driver()));
  EXPECT_EQ("true", value(ack, u"connected"));
  int accepted = testsock::acceptTcp(game, 5000);
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) ::close(accepted);
  ::close(game);
}

TEST_F(TcpTunnelProtocolTest, WhileTheServerDoesNotReadTheGamesBytesWaitInItsOwnSocket) {
  open(6);
  std::mt19937 generator(6);
  std::string data(3 * 1024 * 1024, '\0');
  for (char& c : data) c = static_cast<char>(generator());
  peer.paused = true;
  ASSERT_TRUE(peer.send(command("channel_recv", 6, {{u"length", std::to_string(data.size())}})));
  std::thread writer([&] { testsock::writeAll(m_game, data); });
  // The server reads nothing, but it granted everything: the agent still holds no more than a
  // slice or two, the rest stays in the game's socket until the tunnel has room again.
  int most = 0;
  settle(1500);
  for (int i = 0; i < 50; ++i) {
    drive();
    most = std::max(most, m_tunnel->queuedBytes());
  }
  EXPECT_LE(most, 2 * TcpTunnelChannel::FAIR_ROOM + 1024);
  EXPECT_LT(m_manager->find(6)->bytesFromLocal(), static_cast<long long>(data.size()) / 2)
      << "the game's bytes were read although the tunnel had no room";
  peer.paused = false;
  const std::string got = collect(6, data.size(), 30000);
  writer.join();
  EXPECT_EQ(data.size(), got.size());
  EXPECT_TRUE(got == data);
}

TEST_F(TcpTunnelProtocolTest, AServerThatStopsReadingCannotGrowTheAgentsQueue) {
  // Answers without payload count too: every command for an unknown id is answered with
  // "channel_disconnect", and a server that sends such commands but reads nothing would
  // otherwise grow the agent's queue without end.
  m_tunnel->setQueueLimit(65536);
  peer.paused = true;
  std::string burst;
  for (int i = 0; i < 2000; ++i)
    burst += testpeer::frameOf(command("channel_recv", 1000 + i, {{u"length", "1"}}));
  testing::internal::CaptureStdout();
  std::thread sender([&] {
    for (int i = 0; i < 50; ++i) {
      if (!peer.sendRaw(burst)) break;
    }
  });
  int most = 0;
  const long long deadline = testsock::nowMs() + 20000;
  while (m_tunnel->isOpen() && testsock::nowMs() < deadline) {
    drive();
    most = std::max(most, m_tunnel->queuedBytes());
  }
  peer.paused = false;
  sender.join();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(m_tunnel->isOpen()) << "the connection is reset once the limit is passed";
  EXPECT_LE(most, 65536 + 1024);
}
