// The agent's UDP relay against a scripted tunnel server and a real local UDP "game": one local
// socket per remote peer, replies routed back with the flow's first cid, refused peers dropped.
#include <gtest/gtest.h>

#include "net/socket/SocketEventSelector.h"
#include "tests/webtask/forward/ScriptedTunnelPeer.h"
#include "webtask/forward/UdpForwardChannelManager.h"
#include "webtask/forward/UdpTunnelChannel.h"
#include "webtask/task/AccessControlService.h"
#include "webtask/task/UdpForwardTask.h"

using gt::core::String;
using testpeer::makeMessage;
using testpeer::ScriptedTunnelPeer;
using testpeer::value;
using webtask::AccessControlService;
using webtask::AccessControlSettings;
using webtask::Message;
using webtask::UdpForwardChannelManager;
using webtask::UdpForwardTask;
using webtask::UdpTunnelChannel;

namespace {

// A single thread drives both ends: the tunnel's selector and the manager are turned by hand while
// waiting on the game socket or the peer.
class UdpForwardTest : public ::testing::Test {
 protected:
  // The game socket binds an ephemeral port, which becomes the forward target. The tunnel must be
  // open and accepted by the peer before the manager and handler are attached to it.
  void SetUp() override {
    m_game = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(m_game, 0);
    sockaddr_in address = testsock::makeAddress("127.0.0.1", 0);
    ASSERT_EQ(0, ::bind(m_game, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    socklen_t length = sizeof(address);
    getsockname(m_game, reinterpret_cast<sockaddr*>(&address), &length);
    m_gamePort = ntohs(address.sin_port);
    m_tunnel.reset(new UdpTunnelChannel(peer.address()));
    ASSERT_TRUE(m_tunnel->isOpen());
    ASSERT_TRUE(peer.accept());
    m_manager.reset(new UdpForwardChannelManager(m_tunnel->selector(), m_tunnel.get()));
    UdpForwardTask::installHandler(m_tunnel.get(), m_manager.get(), &acs, u"KEY",
                                   u"127.0.0.1:" + String::valueOf(m_gamePort));
  }
  // The manager was handed the raw tunnel pointer, so it is destroyed first.
  void TearDown() override {
    m_manager.reset();
    m_tunnel.reset();
    ::close(m_game);
  }

  // One pass: at most 10 ms of socket events, then the manager's periodic update.
  void drive() {
    m_tunnel->selector()->select(10);
    m_manager->update();
  }
  // Passed to peer.next so the agent keeps running while the peer waits for a frame.
  std::function<void()> driver() {
    return [this] { drive(); };
  }

  // Plays the remote peer: a datagram from orig arriving through the tunnel under the given cid.
  bool datagram(long long cid, const std::string& orig, const std::string& data) {
    return peer.send(makeMessage({{u"do", "channel_send"},
                                  {u"cid", std::to_string(cid)},
                                  {u"orig_addr", orig},
                                  {u"buffer", data}}));
  }
  // The next datagram at the game, with the sender's port; "" when none came.
  std::string gameReceives(int* fromPort, int timeoutMs = 3000) {
    // Drives the agent on every turn, since nothing else moves datagrams. The zero-timeout poll
    // only checks whether the game has input yet.
    const long long deadline = testsock::nowMs() + timeoutMs;
    while (testsock::nowMs() < deadline) {
      drive();
      if (!testsock::waitFd(m_game, false, 0)) continue;
      char buffer[2048];
      sockaddr_in from;
      socklen_t length = sizeof(from);
      ssize_t n = ::recvfrom(m_game, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                             &length);
      // A receive error is reported as "", the same as no datagram at all.
      if (n < 0) return "";
      *fromPort = ntohs(from.sin_port);
      return std::string(buffer, static_cast<size_t>(n));
    }
    return "";
  }
  // Sends to the per-peer local socket the game saw as the sender, which is how the reply finds
  // its flow.
  void gameAnswers(int toPort, const std::string& data) {
    sockaddr_in to = testsock::makeAddress("127.0.0.1", toPort);
    ::sendto(m_game, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }

  ScriptedTunnelPeer peer;
  AccessControlService acs;
  std::unique_ptr<UdpTunnelChannel> m_tunnel;
  std::unique_ptr<UdpForwardChannelManager> m_manager;
  // Starts at -1 so TearDown has a defined value if SetUp fails before the socket is made.
  int m_game = -1;
  int m_gamePort = 0;
};

}  // namespace

TEST_F(UdpForwardTest, OneFlowPerPeerAndRepliesCarryTheFirstCid) {
  int firstPort = 0;
  ASSERT_TRUE(datagram(1, "1.2.3.4:5000", "a"));
  EXPECT_EQ("a", gameReceives(&firstPort));
  gameAnswers(firstPort, "A");
  Message reply;
  ASSERT_TRUE(peer.next("channel_send", &reply, driver()));
  // The reply goes back under the flow's cid and the remote peer's address.
  EXPECT_EQ("1", value(reply, u"cid"));
  EXPECT_EQ("1.2.3.4:5000", value(reply, u"to_addr"));
  EXPECT_EQ("A", value(reply, u"buffer"));

  // Same peer, another cid: the same flow, and replies keep the first cid.
  int samePort = 0;
  ASSERT_TRUE(datagram(2, "1.2.3.4:5000", "b"));
  EXPECT_EQ("b", gameReceives(&samePort));
  // Same sender port, so the existing local socket was reused for the second cid.
  EXPECT_EQ(firstPort, samePort);
  gameAnswers(samePort, "B");
  ASSERT_TRUE(peer.next("channel_send", &reply, driver()));
  // The datagram came with cid 2, but the reply still carries cid 1 from the flow's first
  // datagram.
  EXPECT_EQ("1", value(reply, u"cid"));

  // Another port of the same address is another peer with its own local socket.
  int otherPort = 0;
  ASSERT_TRUE(datagram(3, "1.2.3.4:5001", "c"));
  EXPECT_EQ("c", gameReceives(&otherPort));
  EXPECT_NE(firstPort, otherPort);
  // Two flows, one per remote address and port pair.
  EXPECT_EQ(2, m_manager->count());
  gameAnswers(otherPort, "C");
  ASSERT_TRUE(peer.next("channel_send", &reply, driver()));
  EXPECT_EQ("3", value(reply, u"cid"));
  EXPECT_EQ("1.2.3.4:5001", value(reply, u"to_addr"));
}

TEST_F(UdpForwardTest, RefusedPeersAreLoggedAndDropped) {
  AccessControlSettings settings;
  settings.blacklistEnabled = true;
  // The blacklist holds the address as a plain int, taken from IpAddress's value().
  settings.blacklist.append(static_cast<int>(gt::net::IpAddress(String(u"9.9.9.9")).value()));
  acs.set(settings);
  // stdout is captured to check the refusal log line.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(datagram(1, "9.9.9.9:53", "refused"));
  int fromPort = 0;
  // Short wait, since no datagram is expected to arrive.
  const std::string got = gameReceives(&fromPort, 500);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ("", got);
  EXPECT_EQ(0, m_manager->count());
  // The line is tagged with the task key given to installHandler and ends with CRLF.
  EXPECT_NE(std::string::npos, log.find("<KEY> 拦截: 9.9.9.9\r\n")) << log;
  // A neighbouring address still passes, so the list matches the exact address only.
  ASSERT_TRUE(datagram(2, "9.9.9.8:53", "admitted"));
  EXPECT_EQ("admitted", gameReceives(&fromPort));
}
