/*
 * Exercises the UDP channel that a UdpSocketChannelServer binds on loopback, driving all I/O
 * through a SocketEventSelector with runUntil and runFor while blocking peer sockets send and
 * receive on the other side. The tests set the channel's onSent, onReceived, onClosed and
 * onTimeout callbacks to lambdas that record into locals captured by reference, then assert on
 * what was recorded. sendTo only queues a datagram, and nothing moves until the selector runs.
 * Reading is gated by a byte allowance that is charged per whole datagram. Every server is
 * destroyed inside the test, so the selector's count shows whether its socket was unregistered.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "net/channel/UdpSocketChannel.h"
#include "net/channel/UdpSocketChannelServer.h"
#include "tests/net/NetTestUtil.h"

using gt::core::Binary;
using gt::net::ISocketEventHandler;
using gt::net::Socket;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using gt::net::UdpSocketChannel;
using gt::net::UdpSocketChannelServer;
using nettest::loopback;
using nettest::runFor;
using nettest::runUntil;

namespace {

// One delivered datagram as onReceived saw it: the payload copied to a std::string, and the
// sender.
struct Received {
  std::string data;
  SocketAddress from;
};

// A bound blocking UDP socket with a bounded receive.
Socket udpPeer() {
  Socket s(Socket::KIND_UDP);
  // Binding to loopback gives the peer a concrete address, which the channel can target through
  // localAddress().
  EXPECT_TRUE(s.bind(loopback()));
  // Bounds each receiveFrom, so a datagram that never arrives turns into a failed comparison
  // instead of a hung test.
  s.setReceiveTimeout(5000);
  return s;
}

std::string receiveOne(Socket& s, SocketAddress* from = nullptr) {
  // 65536 bytes is more than any UDP payload, so one receive always takes a whole datagram
  // untruncated.
  Binary buf(65536, 0);
  int n = s.receiveFrom(&buf, 0, buf.length(), from);
  return n < 0 ? std::string("<none>") : std::string(buf.c_str(), static_cast<size_t>(n));
}

}  // namespace

// Five datagrams to two peers are interleaved a1, b1, a2, b2, a3. Each peer must see its own ones
// in queue order, sent from the server's bound address, and onSent must report each one in the
// same order.
TEST(UdpSocketChannel, DatagramsGoOutInQueueOrderEachToItsAddress) {
  SocketEventSelector selector(10);
  UdpSocketChannelServer server(&selector, loopback());
  ASSERT_TRUE(server.isValid());
  UdpSocketChannel* channel = server.channel();
  Socket a = udpPeer(), b = udpPeer();
  std::vector<std::pair<int, SocketAddress>> sent;
  channel->onSent = [&](int n, const SocketAddress& to) { sent.push_back({n, to}); };
  const char* order[] = {"a1", "b1", "a2", "b2", "a3"};
  for (const char* text : order) {
    ASSERT_TRUE(
        channel->sendTo(Binary(text), text[0] == 'a' ? a.localAddress() : b.localAddress()));
  }
  // The selector has not run yet, so all five are still queued.
  EXPECT_EQ(channel->queuedDatagrams(), 5);
  ASSERT_TRUE(runUntil(selector, [&] { return sent.size() == 5; }));
  EXPECT_EQ(receiveOne(a), "a1");
  EXPECT_EQ(receiveOne(a), "a2");
  EXPECT_EQ(receiveOne(a), "a3");
  SocketAddress from;
  EXPECT_EQ(receiveOne(b, &from), "b1");
  // Datagrams leave from the server's own bound socket, not from an ephemeral one.
  EXPECT_EQ(from, server.localAddress());
  EXPECT_EQ(receiveOne(b), "b2");
  for (int i = 0; i < 5; ++i) {
    // Every text is two characters, so onSent reports 2 bytes for each, paired with its
    // destination.
    EXPECT_EQ(sent[i].first, 2);
    EXPECT_EQ(sent[i].second, order[i][0] == 'a' ? a.localAddress() : b.localAddress());
  }
}

// The allowance is charged in bytes but only for whole datagrams: a 3000-byte datagram is
// delivered in full against 10 allowed bytes, leaving the allowance at 10 - 3000 = -2990, and
// nothing more is read until it is positive again.
TEST(UdpSocketChannel, AllowanceCountsWholeDatagrams) {
  SocketEventSelector selector(10);
  UdpSocketChannelServer server(&selector, loopback());
  ASSERT_TRUE(server.isValid());
  UdpSocketChannel* channel = server.channel();
  std::vector<Received> got;
  channel->onReceived = [&](Binary& b, const SocketAddress& from) {
    got.push_back({b.toStdString(), from});
  };
  Socket peer = udpPeer();
  std::string big(3000, 'B');
  Binary first = Binary::fromStdString(big);
  ASSERT_EQ(peer.sendTo(first, 0, first.length(), server.localAddress()), first.length());
  Binary second("second");
  ASSERT_EQ(peer.sendTo(second, 0, second.length(), server.localAddress()), second.length());
  // Gives the selector time to deliver anything it might; with no allowance it must not.
  runFor(selector, 50);
  EXPECT_TRUE(got.empty());  // no allowance yet
  // With no allowance the channel does not even ask the selector for read events.
  EXPECT_EQ(channel->events() & ISocketEventHandler::EVENT_READ, 0);

  // 10 bytes allowed, 3000 arrive whole; the allowance goes negative and reading stops.
  ASSERT_TRUE(channel->allowReceive(10));
  ASSERT_TRUE(runUntil(selector, [&] { return !got.empty(); }));
  // After the first delivery, this extra time shows that the second datagram stays in the socket
  // while the allowance is negative.
  runFor(selector, 50);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, big);
  EXPECT_EQ(got[0].from, peer.localAddress());
  EXPECT_EQ(channel->receiveAllowance(), 10 - 3000);

  // -2990 + 3000 = 10, which is positive, so reading resumes and "second" arrives.
  ASSERT_TRUE(channel->allowReceive(3000));
  ASSERT_TRUE(runUntil(selector, [&] { return got.size() == 2; }));
  EXPECT_EQ(got[1].data, "second");
  // A negative grant is refused.
  EXPECT_FALSE(channel->allowReceive(-5));
}

// A send to a closed loopback port can bring back an ICMP port-unreachable answer, and a
// zero-length datagram can arrive. Neither may close the channel or reach onReceived; only "hello"
// may.
TEST(UdpSocketChannel, SurvivesPortUnreachableAndEmptyDatagrams) {
  SocketEventSelector selector(10);
  UdpSocketChannelServer server(&selector, loopback());
  ASSERT_TRUE(server.isValid());
  UdpSocketChannel* channel = server.channel();
  int closed = 0;
  std::vector<std::string> got;
  channel->onClosed = [&] { ++closed; };
  channel->onReceived = [&](Binary& b, const SocketAddress&) { got.push_back(b.toStdString()); };
  // 1 << 20 = 1048576 bytes, far more than this test ever receives.
  channel->allowReceive(1 << 20);
  SocketAddress nobody;
  {
    Socket tmp = udpPeer();
    nobody = tmp.localAddress();
  }
  int sent = 0;
  channel->onSent = [&](int, const SocketAddress&) { ++sent; };
  ASSERT_TRUE(channel->sendTo(Binary("into the void"), nobody));
  ASSERT_TRUE(runUntil(selector, [&] { return sent == 1; }));
  runFor(selector, 30);  // the ICMP answer arrives meanwhile
  Socket peer = udpPeer();
  Binary empty;
  // A zero-length datagram is a real send that reports 0 bytes.
  ASSERT_EQ(peer.sendTo(empty, 0, 0, server.localAddress()), 0);
  Binary hello("hello");
  ASSERT_EQ(peer.sendTo(hello, 0, 5, server.localAddress()), 5);
  ASSERT_TRUE(runUntil(selector, [&] { return !got.empty(); }));
  // The empty datagram produced no onReceived call.
  EXPECT_EQ(got, std::vector<std::string>{"hello"});
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(channel->isValid());
}

// Three shutdown paths, each with its own server in its own scope. The selector count at the end
// shows that every destroyed server left the selector.
TEST(UdpSocketChannel, ClosingAbortingAndIdle) {
  SocketEventSelector selector(10);
  Socket peer = udpPeer();
  {
    UdpSocketChannelServer server(&selector, loopback());
    UdpSocketChannel* c = server.channel();
    int closed = 0;
    c->onClosed = [&] { ++closed; };
    ASSERT_TRUE(c->sendTo(Binary("last words"), peer.localAddress()));
    // Datagrams already queued still go out, and any sendTo after this call is refused.
    c->closeAfterSend();
    EXPECT_FALSE(c->sendTo(Binary("too late"), peer.localAddress()));
    ASSERT_TRUE(runUntil(selector, [&] { return closed == 1; }));
    EXPECT_EQ(receiveOne(peer), "last words");
    // Once the channel has closed, the server reports itself invalid too.
    EXPECT_FALSE(server.isValid());
  }
  {
    UdpSocketChannelServer server(&selector, loopback());
    UdpSocketChannel* c = server.channel();
    int closed = 0;
    c->onClosed = [&] { ++closed; };
    ASSERT_TRUE(c->sendTo(Binary("dropped"), peer.localAddress()));
    // abort drops the queue at once and sets the state right away; onClosed still arrives later
    // from the selector loop.
    c->abort();
    EXPECT_EQ(c->queuedDatagrams(), 0);
    EXPECT_EQ(c->getState(), UdpSocketChannel::STATE_ABORTED);
    ASSERT_TRUE(runUntil(selector, [&] { return closed == 1; }));
  }
  {
    UdpSocketChannelServer server(&selector, loopback());
    UdpSocketChannel* c = server.channel();
    std::vector<std::string> order;
    c->onTimeout = [&] { order.push_back("timeout"); };
    c->onClosed = [&] { order.push_back("closed"); };
    // No idle limit has been set, so 60 quiet units change nothing.
    runFor(selector, 60);
    EXPECT_TRUE(c->isValid());  // no idle limit by default
    // After 40 without traffic, onTimeout fires and only then onClosed, as the recorded order
    // shows.
    c->setIdleTimeout(40);
    ASSERT_TRUE(runUntil(selector, [&] { return !c->isValid(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"timeout", "closed"}));
  }
  // Every server in the three scopes unregistered its socket when it was destroyed.
  EXPECT_EQ(selector.count(), 0);
}

// A second server on an address already bound cannot bind. It reports invalid and a default local
// address, yet still hands out a channel, which refuses to send. Only the first server is
// registered in the selector.
TEST(UdpSocketChannelServer, PortTakenGivesInvalidServer) {
  SocketEventSelector selector(10);
  UdpSocketChannelServer first(&selector, loopback());
  ASSERT_TRUE(first.isValid());
  UdpSocketChannelServer second(&selector, first.localAddress());
  EXPECT_FALSE(second.isValid());
  EXPECT_EQ(second.localAddress(), SocketAddress());
  ASSERT_NE(second.channel(), nullptr);
  EXPECT_FALSE(second.channel()->sendTo(Binary("x"), first.localAddress()));
  EXPECT_EQ(selector.count(), 1);
}
