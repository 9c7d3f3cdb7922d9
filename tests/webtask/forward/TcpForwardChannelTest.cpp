// One relayed TCP connection against a real local game socket: connect report, credit flow control
// in both directions, and every way a channel ends. The tunnel side is a recorder of the five
// notifications; the selector is driven on the test thread.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/Binary.h"
#include "net/socket/SocketEventSelector.h"
#include "tests/webtask/forward/TestSockets.h"
#include "webtask/forward/ITcpSocketLogic.h"
#include "webtask/forward/TcpForwardChannel.h"
#include "webtask/forward/TcpForwardChannelManager.h"

using gt::core::Binary;
using gt::core::String;
using gt::net::IpAddress;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using webtask::TcpForwardChannel;
using webtask::TcpForwardChannelManager;

namespace {

// The tunnel side as a list of "what cid detail" lines.
class RecordingLogic : public webtask::ITcpSocketLogic {
 public:
  // Recorded as "ack <cid> true|false", e.g. "ack 7 true".
  void ackConnect(long long cid, bool connected) override {
    events.push_back("ack " + std::to_string(cid) + (connected ? " true" : " false"));
  }
  // Payload is collected per cid apart from events, so events holds only the control notifications
  // and their order.
  void send(long long cid, const Binary& data) override { sent[cid] += data.toStdString(); }
  // Recorded as "recv <cid> <length>"; length is the credit handed to the server, e.g. "recv 7
  // 131072" after connecting.
  void recv(long long cid, int length) override {
    events.push_back("recv " + std::to_string(cid) + " " + std::to_string(length));
  }
  void shutdown(long long cid) override { events.push_back("shutdown " + std::to_string(cid)); }
  void disconnect(long long cid) override { events.push_back("disconnect " + std::to_string(cid)); }
  std::vector<std::string> events;
  std::map<long long, std::string> sent;
};

class TcpForwardChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh game listener on a system-chosen loopback port.
    m_listener = testsock::listenTcp("127.0.0.1", &m_gamePort);
    ASSERT_GE(m_listener, 0);
  }
  void TearDown() override {
    if (m_game >= 0) ::close(m_game);
    ::close(m_listener);
  }

  SocketAddress gameAddress() const {
    return SocketAddress(IpAddress(String(u"127.0.0.1")), m_gamePort);
  }
  // The channel does not connect to this address; the tests only check that origin() reports it
  // back.
  static SocketAddress origin() { return SocketAddress(IpAddress(String(u"203.0.113.7")), 5555); }

  // Turns the selector until done() holds or timeoutMs passes.
  bool pump(const std::function<bool()>& done, int timeoutMs = 5000) {
    const long long deadline = testsock::nowMs() + timeoutMs;
    while (!done()) {
      if (testsock::nowMs() >= deadline) return false;
      // The channel does all of its socket work inside these selector turns, so nothing moves
      // unless the test calls select().
      selector.select(10);
    }
    return true;
  }
  // Turns the selector for a while (to show that something does not happen).
  void settle(int ms = 200) {
    const long long end = testsock::nowMs() + ms;
    while (testsock::nowMs() < end) selector.select(10);
  }
  bool hasEvent(const std::string& event) const {
    for (const std::string& e : logic.events) {
      if (e == event) return true;
    }
    return false;
  }
  // Creates a channel and waits until it is connected and the game accepted it.
  std::unique_ptr<TcpForwardChannel> connected(long long cid) {
    // The connect can finish on loopback before the game calls accept(), since the kernel queues
    // it; so the channel is pumped to CONNECTED first and accepted afterwards.
    std::unique_ptr<TcpForwardChannel> channel(
        new TcpForwardChannel(&selector, &logic, cid, gameAddress(), origin()));
    EXPECT_TRUE(pump([&] { return channel->state() == TcpForwardChannel::STATE_CONNECTED; }));
    m_game = testsock::acceptTcp(m_listener, 5000);
    EXPECT_GE(m_game, 0);
    return channel;
  }
  // Everything the game receives within timeoutMs while the selector turns.
  std::string gameReads(size_t count, int timeoutMs = 5000) {
    // Stops at count bytes, at the deadline, or at end of stream on the game side; each select()
    // lets the channel flush more of its output.
    std::string got;
    char buffer[65536];
    const long long deadline = testsock::nowMs() + timeoutMs;
    while (got.size() < count && testsock::nowMs() < deadline) {
      selector.select(5);
      while (testsock::waitFd(m_game, false, 0)) {
        ssize_t n = ::recv(m_game, buffer, sizeof(buffer), 0);
        if (n <= 0) return got;
        got.append(buffer, static_cast<size_t>(n));
      }
    }
    return got;
  }

  SocketEventSelector selector{1000};
  RecordingLogic logic;
  int m_listener = -1;
  int m_gamePort = 0;
  int m_game = -1;
};

}  // namespace

TEST_F(TcpForwardChannelTest, ConnectReportsTheAckThenGrantsTheInitialWindow) {
  auto channel = connected(7);
  // Exactly two notifications, in this order: the successful ack, then the initial window of
  // 131072 bytes.
  ASSERT_EQ(2u, logic.events.size());
  EXPECT_EQ("ack 7 true", logic.events[0]);
  EXPECT_EQ("recv 7 131072", logic.events[1]);
  EXPECT_TRUE(channel->isAlive());
  EXPECT_EQ(gameAddress(), channel->target());
  EXPECT_EQ(origin(), channel->origin());
}

TEST_F(TcpForwardChannelTest, AcknowledgesWrittenBytesInStepsOfAtLeast8192) {
  auto channel = connected(1);
  logic.events.clear();
  // 8191 bytes is one short of the 8192 acknowledgement step, so no "recv" may appear yet.
  channel->send(Binary(std::string(8191, 'a').c_str()));
  EXPECT_EQ(8191u, gameReads(8191).size());
  settle();
  EXPECT_TRUE(logic.events.empty()) << "8191 bytes are not acknowledged yet";
  channel->send(Binary("b"));
  EXPECT_EQ("b", gameReads(1));
  ASSERT_TRUE(pump([&] { return !logic.events.empty(); }));
  EXPECT_EQ("recv 1 8192", logic.events[0]);
  // One more byte brings the total written to the game to 8192, which releases a single
  // acknowledgement of exactly that amount.
  EXPECT_EQ(8192, channel->bytesToLocal());
}

TEST_F(TcpForwardChannelTest, ReadsFromTheGameOnlyWhatTheServerGranted) {
  auto channel = connected(3);
  ASSERT_TRUE(testsock::writeAll(m_game, std::string(100, 'g')));
  // The 100 bytes stay unread in the game socket because the server has granted nothing yet.
  settle();
  EXPECT_EQ(0u, logic.sent[3].size()) << "nothing granted yet";
  channel->grant(60);
  ASSERT_TRUE(pump([&] { return logic.sent[3].size() >= 60; }));
  settle();
  EXPECT_EQ(60u, logic.sent[3].size());
  // A grant larger than what waits just forwards the remaining 40 bytes, for 100 in all.
  channel->grant(1000);
  ASSERT_TRUE(pump([&] { return logic.sent[3].size() >= 100; }));
  EXPECT_EQ(std::string(100, 'g'), logic.sent[3]);
  EXPECT_EQ(100, channel->bytesFromLocal());
}

TEST_F(TcpForwardChannelTest, GrantAndDataWhileConnecting) {
  TcpForwardChannel channel(&selector, &logic, 4, gameAddress(), origin());
  ASSERT_EQ(TcpForwardChannel::STATE_CONNECTING, channel.state());
  // Credit granted before the connection exists is stored and applied later: of the ten bytes the
  // game writes, five are forwarded.
  channel.grant(5);                   // kept as pending allowance
  channel.send(Binary("discarded"));  // no local connection yet: dropped
  ASSERT_TRUE(pump([&] { return channel.state() == TcpForwardChannel::STATE_CONNECTED; }));
  m_game = testsock::acceptTcp(m_listener, 5000);
  ASSERT_GE(m_game, 0);
  channel.send(Binary("kept"));
  EXPECT_EQ("kept", gameReads(4));
  ASSERT_TRUE(testsock::writeAll(m_game, "0123456789"));
  ASSERT_TRUE(pump([&] { return logic.sent[4].size() >= 5; }));
  settle();
  EXPECT_EQ("01234", logic.sent[4]) << "the grant made while connecting was not lost";
}

TEST_F(TcpForwardChannelTest, ShutdownOrDisconnectWhileConnectingAnswersAckFalse) {
  for (bool graceful : {true, false}) {
    SCOPED_TRACE(graceful ? "shutdown" : "disconnect");
    logic.events.clear();
    {
      TcpForwardChannel channel(&selector, &logic, 9, gameAddress(), origin());
      if (graceful) {
        channel.shutdown();
      } else {
        channel.disconnect();
      }
      ASSERT_TRUE(pump([&] { return !logic.events.empty(); }));
      EXPECT_EQ("ack 9 false", logic.events[0]);
      EXPECT_EQ(TcpForwardChannel::STATE_CLOSED, channel.state());
      EXPECT_FALSE(channel.isAlive());
    }
    EXPECT_EQ(1u, logic.events.size()) << "a closed channel reports nothing when deleted";
    // Zero timeout: clears a connection that reached the listener before the channel closed, so
    // the next round accepts nothing stale.
    int stray = testsock::acceptTcp(m_listener, 0);
    if (stray >= 0) ::close(stray);
  }
}

TEST_F(TcpForwardChannelTest, ShutdownWritesPendingOutputAndTheGameStillAnswers) {
  auto channel = connected(5);
  // 1 << 20 is 1048576 bytes of credit, enough that reading the game's answer is never held back.
  channel->grant(1 << 20);
  logic.events.clear();
  const std::string data(200000, 'x');
  channel->send(Binary::fromStdString(data));
  channel->shutdown();
  std::string got;
  ASSERT_TRUE(pump(
      [&] {
        char buffer[65536];
        while (testsock::waitFd(m_game, false, 0)) {
          ssize_t n = ::recv(m_game, buffer, sizeof(buffer), 0);
          if (n <= 0) return true;  // end of stream after the data
          got.append(buffer, static_cast<size_t>(n));
        }
        return false;
      },
      10000));
  EXPECT_EQ(data.size(), got.size());
  // Sent after shutdown(); the empty rest read below shows it was never written to the game.
  channel->send(Binary("late"));  // nothing may follow the server's end
  EXPECT_TRUE(channel->isAlive()) << "the game's side is still open";

  // The game answers after the end, then ends too: the answer and one end go to the server.
  ASSERT_TRUE(testsock::writeAll(m_game, "answer"));
  ::shutdown(m_game, SHUT_WR);
  ASSERT_TRUE(pump([&] { return !channel->isAlive(); }));
  EXPECT_EQ("answer", logic.sent[5]);
  std::string rest;
  EXPECT_TRUE(testsock::readToEnd(m_game, &rest, 2000));
  EXPECT_EQ("", rest);
  // Destroying the channel first makes sure anything reported on deletion is counted too.
  channel.reset();
  int ends = 0;
  for (const std::string& e : logic.events) {
    if (e == "shutdown 5") {
      ++ends;
    } else {
      // rfind(prefix, 0) == 0 means the event starts with "recv 5 ".
      EXPECT_EQ(0u, e.rfind("recv 5 ", 0)) << "only acknowledgements and one end: " << e;
    }
  }
  EXPECT_EQ(1, ends);
}

TEST_F(TcpForwardChannelTest, DisconnectResetsTheGameConnectionSilently) {
  auto channel = connected(6);
  logic.events.clear();
  // disconnect() may drop unsent output, so the game only has to see its end, not this data.
  channel->send(Binary("never delivered in full?"));
  channel->disconnect();
  std::string rest;
  ASSERT_TRUE(pump([&] {
    char buffer[256];
    if (!testsock::waitFd(m_game, false, 0)) return false;
    return ::recv(m_game, buffer, sizeof(buffer), 0) <= 0;
  }));
  channel.reset();
  // A disconnect ordered by the server is not echoed back to it.
  EXPECT_TRUE(logic.events.empty());
}

TEST_F(TcpForwardChannelTest, ConnectFailureAnswersAckFalse) {
  int port = 0;
  int closed = testsock::listenTcp("127.0.0.1", &port);
  ::close(closed);  // nothing listens there any more
  TcpForwardChannel channel(&selector, &logic, 11,
                            SocketAddress(IpAddress(String(u"127.0.0.1")), port), origin());
  ASSERT_TRUE(pump([&] { return !logic.events.empty(); }));
  EXPECT_EQ("ack 11 false", logic.events[0]);
  EXPECT_FALSE(channel.isAlive());
}

TEST_F(TcpForwardChannelTest, DataBeyondTheWindowResetsTheGameConnection) {
  auto channel = connected(12);
  // One byte over PENDING_LIMIT in a single send is refused as a whole: the game connection is
  // reset and nothing is written to it.
  channel->send(Binary::fromStdString(std::string(TcpForwardChannel::PENDING_LIMIT + 1, 'z')));
  ASSERT_TRUE(pump([&] { return !channel->isAlive(); }));
  EXPECT_EQ(0, channel->bytesToLocal());
}

TEST(TcpForwardChannelManagerTest, KeepsOneChannelPerIdAndReportsGameSideEnds) {
  SocketEventSelector selector(1000);
  RecordingLogic logic;
  int port = 0;
  int listener = testsock::listenTcp("127.0.0.1", &port);
  ASSERT_GE(listener, 0);
  const SocketAddress game(IpAddress(String(u"127.0.0.1")), port);
  const SocketAddress origin(IpAddress(String(u"198.51.100.4")), 1);
  TcpForwardChannelManager manager(&selector, &logic);
  TcpForwardChannel* first = manager.create(21, game, origin);
  ASSERT_NE(nullptr, first);
  // The duplicate id leaves the first channel in place.
  EXPECT_EQ(nullptr, manager.create(21, game, origin)) << "an id in use is refused";
  EXPECT_EQ(first, manager.find(21));
  EXPECT_EQ(nullptr, manager.find(22));
  const long long deadline = testsock::nowMs() + 5000;
  while (first->state() != TcpForwardChannel::STATE_CONNECTED && testsock::nowMs() < deadline) {
    selector.select(10);
  }
  ASSERT_EQ(TcpForwardChannel::STATE_CONNECTED, first->state());
  int gameSide = testsock::acceptTcp(listener, 5000);
  ASSERT_GE(gameSide, 0);
  ::close(gameSide);  // the game ends the connection
  // The channel reads only with credit, so without this grant it would never read the end of
  // stream.
  first->grant(100);  // lets the channel read, and so notice the end
  bool reported = false;
  const long long until = testsock::nowMs() + 5000;
  while (!reported && testsock::nowMs() < until) {
    selector.select(10);
    // update() runs after each select() so that end reports and cleanup happen on the same turn.
    manager.update();
    for (const std::string& e : logic.events) reported = reported || e == "shutdown 21";
  }
  EXPECT_TRUE(reported) << "a game-side end is reported as channel_shutdown";
  EXPECT_EQ(1, manager.count()) << "the server's side may still have bytes for the game";
  // Once the server's side has ended as well, both directions are done and the manager's next
  // update() removes the channel.
  first->shutdown();
  const long long gone = testsock::nowMs() + 5000;
  while (manager.count() > 0 && testsock::nowMs() < gone) {
    selector.select(10);
    manager.update();
  }
  EXPECT_EQ(0, manager.count()) << "the cleanup removes it once both sides ended";
  int ends = 0;
  // Counts matching events; each comparison adds 1 or 0, so one end must be reported exactly once.
  for (const std::string& e : logic.events) ends += e == "shutdown 21";
  EXPECT_EQ(1, ends);
  ::close(listener);
}
