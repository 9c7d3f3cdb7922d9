// The tunnel component's limits against connections that hold no key: it runs in-process on its
// own loop thread, with small limits and short deadlines, while scripted agents and plain
// sockets (from several loopback addresses) play hosts, players and attackers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server/base/ComponentThread.h"
#include "server/tunnel/TcpRoom.h"
#include "server/tunnel/TunnelServer.h"
#include "tests/server/E2eSupport.h"
#include "tests/server/ScriptedAgent.h"

namespace gt {
namespace server {
namespace {

using e2e::Fields;
using e2e::ScriptedAgent;

// A blocking loopback connection to port from source (127.x.y.z); -1 on failure.
int connectFrom(const char* source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from = {};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  timeval tv = {5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class TunnelLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_options.address = net::IpAddress(u"127.0.0.1");
    m_options.tunnelPort = 0;
    m_options.limits.bindDeadlineMs = 300;
  }
  void TearDown() override {
    if (m_thread) m_thread->stop();
  }

  void start() {
    m_roomPort = e2e::freeTcpPort();
    m_options.rooms.append(RoomConfig{u"alpha", m_roomPort, false});
    m_tunnel.reset(new TunnelServer(m_options));
    m_thread.reset(new ComponentThread(m_tunnel.get()));
    core::String error;
    ASSERT_TRUE(m_thread->start(&error)) << error.toStdString();
  }
  int controlPort() const { return m_tunnel->controlPort(); }

  void bindAgent(ScriptedAgent* agent) {
    ASSERT_TRUE(agent->connect(controlPort()));
    ASSERT_EQ("0", agent->request({{"do", "bind"}, {"key", "alpha"}})["code"]);
  }
  // The room's remote connections as the tunnel loop sees them.
  int roomChannels() {
    int count = -1;
    EXPECT_TRUE(m_tunnel->call([&] { count = m_tunnel->findRoom(u"alpha")->channelCount(); }));
    return count;
  }
  int sessions() {
    int count = -1;
    EXPECT_TRUE(m_tunnel->call([&] { count = m_tunnel->sessionCount(); }));
    return count;
  }

  TunnelOptions m_options;
  std::unique_ptr<TunnelServer> m_tunnel;
  std::unique_ptr<ComponentThread> m_thread;
  int m_roomPort = 0;
};

// A frame header announcing size bytes, followed by some of them.
std::string announce(uint32_t size, size_t sent) {
  return std::string(reinterpret_cast<const char*>(&size), 4) + e2e::randomBytes(sent, 5);
}

TEST_F(TunnelLimitsTest, UnboundConnectionGetsSmallFramesAndADeadline) {
  start();
  // A large frame before any bind ends the connection at once, without waiting for the frame.
  ScriptedAgent big;
  ASSERT_TRUE(big.connect(controlPort()));
  EXPECT_EQ("0", big.request({{"do", "ping"}})["code"]) << "small requests are answered";
  ASSERT_TRUE(big.sendRaw(announce(10 << 20, 1000)));
  EXPECT_TRUE(e2e::waitForEnd(big.fd(), 5000));

  // Pinging does not stand in for binding: the deadline ends the connection.
  ScriptedAgent idle;
  ASSERT_TRUE(idle.connect(controlPort()));
  EXPECT_EQ("0", idle.request({{"do", "ping"}})["code"]);
  EXPECT_TRUE(e2e::waitForEnd(idle.fd(), 5000));

  // A bound agent has neither limit: a large frame after the deadline is still answered.
  ScriptedAgent host;
  bindAgent(&host);
  usleep(2 * m_options.limits.bindDeadlineMs * 1000);
  Fields padded = {{"do", "ping"}, {"padding", e2e::randomBytes(64 * 1024, 3)}};
  EXPECT_EQ("0", host.request(padded)["code"]);
  EXPECT_TRUE(e2e::waitUntil([&] { return sessions() == 1; }, 5000));
}

TEST_F(TunnelLimitsTest, RemoteThatLeavesBeforeTheAnswerIsReleasedAtOnce) {
  start();
  ScriptedAgent agent;
  bindAgent(&agent);
  struct Case {
    const char* name;
    std::string sent;  // before leaving
    bool reset;
  } cases[] = {
      {"closes silently", "", false},
      {"resets", "", true},
      {"resets after a greeting", "hello", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int remote = e2e::connectTcp(m_roomPort, 5000);
    ASSERT_GE(remote, 0);
    Fields message;
    ASSERT_TRUE(agent.receiveCommand("channel_connect", &message, 5000));
    const std::string cid = message["cid"];
    if (!c.sent.empty()) {
      ASSERT_TRUE(e2e::sendAll(remote, c.sent.data(), c.sent.size(), 5000));
    }
    if (c.reset) {
      linger hard = {1, 0};
      setsockopt(remote, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }
    close(remote);
    // The agent hears at once that it need not connect, and the server holds nothing for it.
    ASSERT_TRUE(agent.receiveCommand("channel_disconnect", &message, 5000));
    EXPECT_EQ(cid, message["cid"]);
    EXPECT_TRUE(e2e::waitUntil([&] { return roomChannels() == 0; }, 5000));
    // A late answer changes nothing.
    ASSERT_TRUE(agent.send({{"do", "channel_ack_connect"}, {"cid", cid}, {"connected", "false"}}));
  }
  // A player who sent its request and ended its stream before the answer still gets the answer,
  // and the agent hears the end after the request.
  const int remote = e2e::connectTcp(m_roomPort, 5000);
  ASSERT_GE(remote, 0);
  Fields message;
  ASSERT_TRUE(agent.receiveCommand("channel_connect", &message, 5000));
  const std::string cid = message["cid"];
  ASSERT_TRUE(e2e::sendAll(remote, "question", 8, 5000));
  shutdown(remote, SHUT_WR);
  ASSERT_TRUE(agent.send({{"do", "channel_ack_connect"}, {"cid", cid}, {"connected", "true"}}));
  ASSERT_TRUE(agent.send({{"do", "channel_recv"}, {"cid", cid}, {"length", "131072"}}));
  std::string got;
  while (agent.receive(&message, 5000) && message["do"] != "channel_shutdown") {
    if (message["do"] == "channel_send") got += message["buffer"];
  }
  EXPECT_EQ("channel_shutdown", message["do"]);
  EXPECT_EQ("question", got);
  ASSERT_TRUE(agent.send({{"do", "channel_send"}, {"cid", cid}, {"buffer", "answer"}}));
  ASSERT_TRUE(agent.send({{"do", "channel_shutdown"}, {"cid", cid}}));
  std::string answer;
  EXPECT_TRUE(e2e::recvToEnd(remote, &answer, 5000));
  EXPECT_EQ("answer", answer);
  close(remote);
}

TEST_F(TunnelLimitsTest, OneAddressCannotCrowdOutTheHosts) {
  m_options.limits.unboundPerAddress = 3;
  m_options.limits.bindDeadlineMs = 60000;
  start();
  std::vector<int> flood;
  for (int i = 0; i < 5; ++i) flood.push_back(connectFrom("127.0.0.2", controlPort()));
  for (int fd : flood) ASSERT_GE(fd, 0);
  // Beyond the cap the connections end at once; those within stay served.
  for (int i = 3; i < 5; ++i) EXPECT_TRUE(e2e::waitForEnd(flood[i], 5000)) << i;
  ScriptedAgent idle;
  idle.adopt(flood[0]);
  EXPECT_EQ("0", idle.request({{"do", "ping"}})["code"]);
  // A host from another address binds as usual, and so does one from the flooding address
  // once a place is free: bound, it no longer takes one.
  ScriptedAgent host;
  host.adopt(connectFrom("127.0.0.3", controlPort()));
  EXPECT_EQ("0", host.request({{"do", "bind"}, {"key", "alpha"}})["code"]);
  idle.close();
  ScriptedAgent neighbour;
  ASSERT_TRUE(e2e::waitUntil(
      [&] {
        neighbour.adopt(connectFrom("127.0.0.2", controlPort()));
        return neighbour.request({{"do", "bind"}, {"key", "alpha"}}, 1000)["code"] == "0";
      },
      5000));
  ScriptedAgent another;
  another.adopt(connectFrom("127.0.0.2", controlPort()));
  EXPECT_EQ("0", another.request({{"do", "ping"}})["code"]);
  for (size_t i = 1; i < flood.size(); ++i) close(flood[i]);
}

TEST_F(TunnelLimitsTest, OneAddressCannotMakeTheAgentOpenManyConnections) {
  m_options.limits.roomConnectionsPerAddress = 4;
  m_options.limits.waitingPerAddress = 2;
  start();
  ScriptedAgent agent;
  bindAgent(&agent);
  auto nextConnect = [&](std::string* cid) {
    Fields message;
    if (!agent.receiveCommand("channel_connect", &message, 5000)) return std::string();
    if (cid) *cid = message["cid"];
    return message["orig_addr"].substr(0, message["orig_addr"].find(':'));
  };
  // Five at once from one address: the agent hears of two, two more wait their turn here and the
  // fifth is refused.
  std::vector<int> flood;
  for (int i = 0; i < 5; ++i) flood.push_back(connectFrom("127.0.0.2", m_roomPort));
  for (int fd : flood) ASSERT_GE(fd, 0);
  std::string announced[2];
  for (std::string& cid : announced) ASSERT_EQ("127.0.0.2", nextConnect(&cid));
  EXPECT_TRUE(e2e::waitForEnd(flood[4], 5000));
  // A guest from elsewhere is not held up behind them.
  const int guest = connectFrom("127.0.0.3", m_roomPort);
  ASSERT_GE(guest, 0);
  EXPECT_EQ("127.0.0.3", nextConnect(nullptr));
  EXPECT_TRUE(e2e::waitUntil([&] { return roomChannels() == 5; }, 5000));

  // A queued player who leaves is let go without the agent hearing of it; as the agent answers,
  // the one left in the queue is announced.
  close(flood[2]);
  EXPECT_TRUE(e2e::waitUntil([&] { return roomChannels() == 4; }, 5000));
  for (const std::string& cid : announced) {
    ASSERT_TRUE(agent.send({{"do", "channel_ack_connect"}, {"cid", cid}, {"connected", "true"}}));
  }
  EXPECT_EQ("127.0.0.2", nextConnect(nullptr));
  Fields message;
  ASSERT_TRUE(agent.send({{"do", "ping"}}));
  while (agent.receive(&message, 5000) && message.count("code") == 0) {
    EXPECT_NE("channel_connect", message["do"]) << message["orig_addr"];
  }
  for (int fd : flood) close(fd);
  close(guest);
}

}  // namespace
}  // namespace server
}  // namespace gt
