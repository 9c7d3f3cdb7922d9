/*
 * Exercises the IpAddress and SocketAddress value types and the Socket wrapper on the real
 * loopback interface. The IpAddress cases fix which texts parse to which 32-bit values (first
 * octet in the high byte), which texts count as canonical dotted quads, how addresses print and
 * how names resolve. The Socket cases check that a socket without a descriptor refuses every call,
 * that buffer ranges are rejected before data moves, and how accept, move, swap, non-blocking
 * connect, reset peers and UDP port-unreachable replies behave. Each test builds its own sockets,
 * using the nettest helpers for listeners and connected pairs.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <utility>

#include "net/socket/IpAddress.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketAddress.h"
#include "tests/net/NetTestUtil.h"

using gt::core::Binary;
using gt::core::String;
using gt::net::IpAddress;
using gt::net::Socket;
using gt::net::SocketAddress;
using nettest::loopback;

TEST(IpAddress, ParsesWithInetAddrRules) {
  struct Case {
    const char16_t* text;
    uint32_t value;
  } cases[] = {
      {u"127.0.0.1", 0x7f000001u},
      {u"255.255.255.255", 0xffffffffu},  // INADDR_NONE, but canonical: all ones
      {u"0.0.0.0", 0},
      {u"1.2.3.4", 0x01020304u},
      {u"10.1", 0x0a000001u},    // classic short forms
      {u"0x7f.1", 0x7f000001u},  // hex part
      {u"localhost", 0},         // host names are not resolved here
      {u"1.2.3.256", 0},         // rejected by inet_addr
      {u"", 0},
      {u"garbage text", 0},
  };
  for (const Case& c : cases) {
    // The text goes into the failure message so a failing row names itself.
    EXPECT_EQ(IpAddress(String(c.text)).value(), c.value) << String(c.text).toStdString();
  }
}

TEST(IpAddress, DottedQuadIsCanonicalFormOnly) {
  struct Case {
    const char16_t* text;
    bool canonical;
  } cases[] = {
      {u"1.2.3.4", true},     {u"255.255.255.255", true}, {u"0.0.0.0", true},
      {u"1.2.3.4 ", false},   {u" 1.2.3.4", false},       {u"01.2.3.4", false},
      {u"1.2.3", false},      {u"1.2.3.4.5", false},      {u"1.2.3.256", false},
      {u"-1.2.3.4", false},   {u"+1.2.3.4", false},       {u"1..3.4", false},
      {u"1.2.3.4.", false},   {u"a.b.c.d", false},        {u"", false},
      {u"1000.2.3.4", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IpAddress::isDottedQuad(String(c.text)), c.canonical) << String(c.text).toStdString();
  }
}

// toString prints the high byte first, and SocketAddress appends ":port"; default-constructed
// values print as zeros.
TEST(IpAddress, TextForms) {
  EXPECT_EQ(IpAddress(0x7f000001u).toString().toStdString(), "127.0.0.1");
  EXPECT_EQ(IpAddress(0xffffffffu).toString().toStdString(), "255.255.255.255");
  EXPECT_EQ(IpAddress().toString().toStdString(), "0.0.0.0");
  EXPECT_EQ(SocketAddress(IpAddress(0xc0a80001u), 25501).toString().toStdString(),
            "192.168.0.1:25501");
  EXPECT_EQ(SocketAddress().toString().toStdString(), "0.0.0.0:0");
}

// ".invalid" is a reserved top-level domain that never resolves, so resolve gives 0 and resolveAll
// gives an empty array.
TEST(IpAddress, Resolution) {
  EXPECT_EQ(IpAddress::resolve(u"127.0.0.1").value(), 0x7f000001u);
  gt::core::Array<IpAddress> all = IpAddress::resolveAll(u"localhost");
  ASSERT_FALSE(all.isEmpty());
  // Only the top byte is checked, because localhost may map to any 127.x.y.z address.
  EXPECT_EQ(all[0].value() >> 24, 127u);
  EXPECT_EQ(IpAddress::resolve(u"no-such-host.invalid").value(), 0u);
  EXPECT_TRUE(IpAddress::resolveAll(u"no-such-host.invalid").isEmpty());
  EXPECT_TRUE(IpAddress::lookupName(IpAddress()).isEmpty());
  EXPECT_TRUE(IpAddress::lookupName(IpAddress(0xffffffffu)).isEmpty());
  EXPECT_FALSE(IpAddress::localHostName().isEmpty());
}

// A default Socket has no descriptor: boolean calls return false, byte counts return -1, addresses
// come back default, and close leaves it invalid without harm.
TEST(Socket, InvalidSocketDoesNothing) {
  Socket s;
  Binary buf(16, 0);
  SocketAddress from;
  EXPECT_FALSE(s.isValid());
  EXPECT_FALSE(s.isBlocking());
  EXPECT_FALSE(s.setBlocking(false));
  EXPECT_FALSE(s.bind(loopback()));
  EXPECT_FALSE(s.listen());
  EXPECT_FALSE(s.connect(loopback(1)));
  EXPECT_FALSE(s.shutdown(2));
  EXPECT_EQ(s.send(buf, 0, 4), -1);
  EXPECT_EQ(s.receive(&buf, 0, 4), -1);
  EXPECT_EQ(s.sendTo(buf, 0, 4, loopback(1)), -1);
  EXPECT_EQ(s.receiveFrom(&buf, 0, 4, &from), -1);
  EXPECT_TRUE(s.hasError());
  EXPECT_FALSE(s.wait(true, true, true, 0));
  EXPECT_FALSE(s.setLinger(true, 0));
  EXPECT_FALSE(s.setNoDelay(true));
  EXPECT_FALSE(s.setSendBufferSize(4096));
  EXPECT_EQ(s.localAddress(), SocketAddress());
  EXPECT_EQ(s.remoteAddress(), SocketAddress());
  s.close();
  EXPECT_FALSE(s.isValid());
}

// The 8-byte buffer allows pos+len up to 8: {0,9} and {1,8} run one byte past the end, {8,1}
// starts at the end, and negative values are refused.
TEST(Socket, BufferRangesAreCheckedBeforeTheCall) {
  Socket client, server;
  ASSERT_TRUE(nettest::tcpPair(&client, &server));
  Binary buf(8, 'x');
  Binary in(8, 0);
  SocketAddress to = server.localAddress();
  struct Case {
    int pos, len;
  } bad[] = {{0, 9}, {1, 8}, {8, 1}, {-1, 2}, {0, -1}};
  for (const Case& c : bad) {
    EXPECT_EQ(client.send(buf, c.pos, c.len), -1) << c.pos << "," << c.len;
    EXPECT_EQ(client.sendTo(buf, c.pos, c.len, to), -1) << c.pos << "," << c.len;
    EXPECT_EQ(server.receive(&in, c.pos, c.len), -1) << c.pos << "," << c.len;
    EXPECT_EQ(server.receiveFrom(&in, c.pos, c.len, nullptr), -1) << c.pos << "," << c.len;
  }
  EXPECT_EQ(server.receive(nullptr, 0, 1), -1);
  // None of the refused calls put bytes on the wire: exactly the next 8 arrive.
  EXPECT_EQ(client.send(buf, 8, 0), 0);
  EXPECT_EQ(client.send(buf, 0, 8), 8);
  EXPECT_EQ(server.receive(&in, 0, 8), 8);
  EXPECT_EQ(in, buf);
  // shutdown(0) on the client ends its sending direction, so the server's next receive returns 0
  // for end of stream.
  client.shutdown(0);
  EXPECT_EQ(server.receive(&in, 0, 8), 0);
}

TEST(Socket, AcceptIntoValidSocketFailsAndTouchesNothing) {
  Socket listener;
  ASSERT_TRUE(nettest::listenOnLoopback(&listener));
  Socket client(Socket::KIND_TCP);
  ASSERT_TRUE(client.connect(listener.localAddress()));
  Socket busy(Socket::KIND_TCP);
  int busyHandle = busy.handle();
  // Accepting into an already valid socket fails and must leave its descriptor unchanged.
  EXPECT_FALSE(listener.accept(&busy));
  EXPECT_EQ(busy.handle(), busyHandle);
  EXPECT_FALSE(listener.accept(nullptr));
  // The pending connection is still there for a proper accept.
  Socket fresh;
  EXPECT_TRUE(listener.accept(&fresh));
  // The listener here is blocking, so the accepted socket is blocking too.
  EXPECT_TRUE(fresh.isBlocking());
  EXPECT_EQ(fresh.remoteAddress(), client.localAddress());
}

TEST(Socket, AcceptedSocketTakesListenerBlockingMode) {
  Socket listener;
  ASSERT_TRUE(nettest::listenOnLoopback(&listener));
  ASSERT_TRUE(listener.setBlocking(false));
  Socket client(Socket::KIND_TCP);
  ASSERT_TRUE(client.connect(listener.localAddress()));
  Socket accepted;
  // The first flag of wait asks for readability, which on a listener means a connection is
  // pending.
  ASSERT_TRUE(listener.wait(true, false, false, 5000));
  ASSERT_TRUE(listener.accept(&accepted));
  EXPECT_FALSE(accepted.isBlocking());
  Binary buf(4, 0);
  // Really non-blocking: nothing to read gives -1 at once.
  EXPECT_EQ(accepted.receive(&buf, 0, 4), -1);
  // errno is read straight after the failed receive, before any other call can change it.
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST(Socket, MoveAndSwapTransferOwnership) {
  Socket a(Socket::KIND_TCP);
  ASSERT_TRUE(a.setBlocking(false));
  int h = a.handle();
  Socket b(std::move(a));
  // The moved-from socket is left without a descriptor, handle -1, so its destructor closes
  // nothing.
  EXPECT_FALSE(a.isValid());
  EXPECT_EQ(a.handle(), -1);
  EXPECT_EQ(b.handle(), h);
  // The non-blocking mode travels with the descriptor to the new owner.
  EXPECT_FALSE(b.isBlocking());
  {
    Socket moved(std::move(b));  // b's destruction later must not close moved's descriptor
    Socket c;
    // Swapping with an empty socket hands the descriptor over and leaves moved invalid.
    c.swap(moved);
    EXPECT_EQ(c.handle(), h);
    EXPECT_FALSE(moved.isValid());
  }
  // c closed h at the end of the scope: reusing the number is fine, double close is not.
  EXPECT_FALSE(b.isValid());
}

TEST(Socket, NonBlockingConnectIsUnderWay) {
  Socket listener;
  ASSERT_TRUE(nettest::listenOnLoopback(&listener));
  Socket s(Socket::KIND_TCP);
  ASSERT_TRUE(s.setBlocking(false));
  EXPECT_TRUE(s.connect(listener.localAddress()));
  // A non-blocking connect reports success while still under way; writability shows that it
  // finished.
  EXPECT_TRUE(s.wait(false, true, false, 5000));
  EXPECT_FALSE(s.hasError());
  // Refused: the connect is under way, then the error shows.
  Socket closedPort(Socket::KIND_TCP);
  SocketAddress refused;
  {
    // Binding a temporary socket picks a free port; once tmp is destroyed nothing listens there,
    // so connecting to it is refused.
    Socket tmp(Socket::KIND_TCP);
    ASSERT_TRUE(tmp.bind(loopback()));
    refused = tmp.localAddress();
  }
  ASSERT_TRUE(closedPort.setBlocking(false));
  // The result is not checked, since the refusal may show at once or only later.
  closedPort.connect(refused);
  EXPECT_TRUE(closedPort.wait(false, true, false, 5000));
  EXPECT_TRUE(closedPort.hasError());
}

TEST(Socket, SendToClosedPeerRaisesNoSigpipe) {
  Socket client, server;
  ASSERT_TRUE(nettest::tcpPair(&client, &server));
  // Linger on with timeout 0 makes close reset the connection instead of ending it in order.
  server.setLinger(true, 0);
  server.close();  // RST
  Binary data(65536, 'a');
  int result = 0;
  // The first send may still be accepted; later ones fail with EPIPE/ECONNRESET, no signal.
  for (int i = 0; i < 20 && result >= 0; ++i) result = client.send(data, 0, data.length());
  // Up to 20 sends of 64 KiB give the reset time to arrive; a send must then fail with -1 rather
  // than kill the process.
  EXPECT_EQ(result, -1);
}

// A port-unreachable reply to an earlier datagram must not make the next receive on the same UDP
// socket fail.
TEST(Socket, UdpKeepsReceivingAfterPortUnreachable) {
  Socket receiver(Socket::KIND_UDP);
  ASSERT_TRUE(receiver.bind(loopback()));
  Socket sender(Socket::KIND_UDP);
  ASSERT_TRUE(sender.bind(loopback()));
  SocketAddress closed;
  {
    Socket tmp(Socket::KIND_UDP);
    ASSERT_TRUE(tmp.bind(loopback()));
    closed = tmp.localAddress();
  }
  Binary ping("ping");
  // The closed port answers with ICMP port-unreachable towards `receiver`.
  ASSERT_EQ(receiver.sendTo(ping, 0, 4, closed), 4);
  // The 20 ms pause lets the unreachable reply arrive before the real datagram.
  gt::core::Clock::sleep(20);
  ASSERT_EQ(sender.sendTo(ping, 0, 4, receiver.localAddress()), 4);
  ASSERT_TRUE(receiver.wait(true, false, false, 5000));
  Binary buf(16, 0);
  SocketAddress from;
  EXPECT_EQ(receiver.receiveFrom(&buf, 0, 16, &from), 4);
  EXPECT_EQ(from, sender.localAddress());
  EXPECT_FALSE(receiver.hasError());
}
