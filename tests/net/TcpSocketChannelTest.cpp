/*
 * Drives TcpSocketChannel, TcpSocketChannelServer, TcpSocketConnector and SocketEventSelector over
 * real loopback connections, turning the selector's loop with runFor and runUntil. Most channel
 * tests use a fixture that wraps one end of a connected pair in a channel and keeps the other end
 * as a raw Socket, so drain can check byte by byte what the channel wrote. The tests cover receive
 * allowances, partial writes, close after send, half close, abort, idle timeouts, exporting the
 * socket and deleting channels from inside callbacks. Later tests check the server's channel
 * limit, every outcome of the connector, and one selector carrying more than a thousand sockets.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/channel/TcpSocketChannel.h"
#include "net/channel/TcpSocketChannelServer.h"
#include "net/socket/TcpSocketConnector.h"
#include "tests/net/NetTestUtil.h"

using gt::core::Binary;
using gt::net::ISocketEventHandler;
using gt::net::Socket;
using gt::net::SocketAddress;
using gt::net::SocketEventSelector;
using gt::net::TcpSocketChannel;
using gt::net::TcpSocketChannelServer;
using gt::net::TcpSocketConnector;
using nettest::loopback;
using nettest::runFor;
using nettest::runUntil;

namespace {

// Bytes depend on i and on i/251, so the pattern does not repeat every 256 bytes and a shifted
// chunk shows up: byte 0 is 0, but byte 256 is (1792 + 1) & 0xff = 1.
Binary pattern(int n) {
  Binary b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xff);
  return b;
}

// Reads what a non-blocking raw socket has right now (at most maxBytes); false once it saw end
// or error.
bool drain(Socket& s, std::string* into, int* error = nullptr, size_t maxBytes = SIZE_MAX) {
  // Each read asks for up to 64 KiB.
  Binary buf(65536, 0);
  // The limit is checked only between reads, so one read can overshoot maxBytes by up to 65535
  // bytes.
  for (size_t done = 0; done < maxBytes;) {
    int n = s.receive(&buf, 0, buf.length());
    if (n > 0) {
      into->append(buf.c_str(), static_cast<size_t>(n));
      done += static_cast<size_t>(n);
      continue;
    }
    // EAGAIN means nothing more for now, so the socket is still open.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // A return of 0 is the peer's orderly end and is reported as error 0; any other failure
    // reports errno.
    if (error != nullptr) *error = n < 0 ? errno : 0;
    return false;
  }
  return true;
}

// A channel on one end of a loopback pair, the raw peer on the other, one selector.
struct ChannelFixture : ::testing::Test {
  // 10 is passed as the selector's tick period in milliseconds.
  SocketEventSelector selector{10};
  Socket peer;
  std::unique_ptr<TcpSocketChannel> channel;
  std::string received;
  int closedCount = 0;

  void SetUp() override {
    Socket mine;
    ASSERT_TRUE(nettest::tcpPair(&mine, &peer));
    // The channel takes the descriptor from mine by swap, so mine's destruction at the end of
    // SetUp closes nothing.
    channel.reset(new TcpSocketChannel(&mine, &selector));
    ASSERT_FALSE(mine.isValid());  // taken by swap
    ASSERT_TRUE(channel->isValid());
    channel->onReceived = [this](Binary& b) { received.append(b.c_str(), b.length()); };
    channel->onClosed = [this] { ++closedCount; };
  }
};

}  // namespace

TEST_F(ChannelFixture, ReadsOnlyWhatTheOwnerAllows) {
  EXPECT_EQ(channel->getState(), TcpSocketChannel::STATE_OPEN);
  EXPECT_EQ(channel->remoteAddress(), peer.localAddress());
  EXPECT_EQ(channel->localAddress(), peer.remoteAddress());
  Binary hello("hello");
  ASSERT_EQ(peer.send(hello, 0, 5), 5);
  runFor(selector, 60);
  EXPECT_EQ(received, "");
  // With no allowance the channel does not ask for read events, so "hello" stays in the kernel.
  EXPECT_EQ(channel->events() & ISocketEventHandler::EVENT_READ, 0);

  ASSERT_TRUE(channel->allowReceive(3));
  ASSERT_TRUE(runUntil(selector, [&] { return received.size() >= 3; }));
  // Running 40 ms more proves that no byte beyond the allowance of 3 is delivered.
  runFor(selector, 40);
  EXPECT_EQ(received, "hel");
  EXPECT_EQ(channel->receiveAllowance(), 0);

  ASSERT_TRUE(channel->allowReceive(100));
  ASSERT_TRUE(runUntil(selector, [&] { return received.size() >= 5; }));
  EXPECT_EQ(received, "hello");
  // The second allowance of 100 is charged only for the 2 bytes left, "lo", leaving 98.
  EXPECT_EQ(channel->receiveAllowance(), 98);

  EXPECT_FALSE(channel->allowReceive(-1));
  // 98 + INT_MAX would overflow int, so the call is refused and the allowance stays 98.
  EXPECT_FALSE(channel->allowReceive(INT_MAX));  // would overflow
  EXPECT_EQ(channel->receiveAllowance(), 98);
}

TEST_F(ChannelFixture, PartialSendsContinueWhereTheyStopped) {
  // A small send buffer and a slow reader force many partial writes; any byte resent or
  // skipped shows up in the comparison.
  channel->socket().setSendBufferSize(4096);
  ASSERT_TRUE(peer.setBlocking(false));
  // The loop sends five pieces: four of 1,000,000 bytes and, at offset 4,000,000, the 194,304
  // bytes that remain of 4,194,304.
  const int total = 4 * 1024 * 1024;
  Binary all = pattern(total);
  long long sent = 0;
  int sends = 0;
  channel->onSent = [&](int n) {
    sent += n;
    ++sends;
  };
  for (int off = 0; off < total; off += 1000000) ASSERT_TRUE(channel->send(all.mid(off, 1000000)));
  // The first bytes go straight to the socket; the rest waits in the queue.
  EXPECT_GT(channel->unsentBytes(), total - 1000000);
  std::string got;
  ASSERT_TRUE(runUntil(
      selector,
      [&] {
        // Reading at most about 256 KiB per turn keeps the reader slower than the writer, so the
        // channel must stop and resume many times.
        drain(peer, &got, nullptr, 262144);
        return got.size() >= static_cast<size_t>(total);
      },
      20000))
      << "got " << got.size() << " sent " << sent << " unsent " << channel->unsentBytes()
      << " valid " << channel->isValid();
  EXPECT_EQ(got.size(), static_cast<size_t>(total));
  EXPECT_TRUE(got == all.toStdString());
  // Written bytes are reported at the next write readiness.
  ASSERT_TRUE(runUntil(selector, [&] { return sent == total; }));
  EXPECT_GT(sends, 4);  // really was written in pieces
  EXPECT_EQ(channel->unsentBytes(), 0);
  // Once the queue is empty the channel stops asking for write events.
  EXPECT_EQ(channel->events() & ISocketEventHandler::EVENT_WRITE, 0);
}

TEST_F(ChannelFixture, CloseAfterSendFlushesThenCloses) {
  ASSERT_TRUE(peer.setBlocking(false));
  Binary data = pattern(1 << 20);
  ASSERT_TRUE(channel->send(data));
  channel->closeAfterSend();
  // closeAfterSend keeps the queued megabyte and refuses any new send or receive allowance.
  EXPECT_EQ(channel->getState(), TcpSocketChannel::STATE_CLOSING);
  EXPECT_FALSE(channel->send(Binary("late")));
  EXPECT_FALSE(channel->allowReceive(10));
  std::string got;
  bool ended = false;
  ASSERT_TRUE(runUntil(selector, [&] {
    if (!drain(peer, &got)) ended = true;
    return ended;
  }));
  // The peer must get every queued byte before it sees the end.
  EXPECT_TRUE(got == data.toStdString());
  // onClosed runs exactly once, after the queue has drained.
  EXPECT_EQ(closedCount, 1);
  EXPECT_FALSE(channel->isValid());
  EXPECT_EQ(channel->getState(), TcpSocketChannel::STATE_INVALID);
}

// Half-close: each direction ends on its own, with nothing lost, and the channel closes once
// both have ended, whichever side ends first.
struct HalfCloseFixture : ChannelFixture {
  int readEnds = 0;
  std::string got;  // what the raw peer read
  bool peerSawEnd = false;

  void SetUp() override {
    ChannelFixture::SetUp();
    // With half close on, the peer's end only ends reading, and the channel closes once both
    // directions have ended.
    channel->setHalfClose(true);
    channel->onReadEnded = [this] { ++readEnds; };
    ASSERT_TRUE(peer.setBlocking(false));
    // The allowance lets the channel read, and reading is how it sees the peer's end.
    ASSERT_TRUE(channel->allowReceive(1 << 20));
  }
  // Reads what the peer has; true once it saw the end of our direction.
  bool peerDrains() {
    // Once the end has been seen drain is not called again, so the flag stays set.
    if (!peerSawEnd && !drain(peer, &got)) peerSawEnd = true;
    return peerSawEnd;
  }
};

TEST_F(HalfCloseFixture, PeerEndsFirstAndStillReadsTheAnswer) {
  ASSERT_EQ(peer.send(Binary("question"), 0, 8), 8);
  // The peer ends its sending direction while its own reading stays open.
  ASSERT_TRUE(peer.shutdown(0));
  ASSERT_TRUE(runUntil(selector, [&] { return readEnds == 1; }));
  EXPECT_EQ(received, "question");
  EXPECT_TRUE(channel->readEnded());
  // Only the read side has ended, so the channel must stay open for the answer.
  EXPECT_EQ(closedCount, 0) << "our direction stays open";
  Binary answer = pattern(300000);
  ASSERT_TRUE(channel->send(answer));
  // shutdownAfterSend ends our direction once the 300,000 queued bytes are written; after that
  // further sends are refused.
  channel->shutdownAfterSend();
  EXPECT_FALSE(channel->send(Binary("late")));
  ASSERT_TRUE(runUntil(selector, [&] { return peerDrains() && closedCount == 1; }));
  EXPECT_TRUE(got == answer.toStdString());
  EXPECT_FALSE(channel->isValid());
}

TEST_F(HalfCloseFixture, WeEndFirstAndStillReadTheReply) {
  ASSERT_TRUE(channel->send(Binary("request")));
  channel->shutdownAfterSend();
  ASSERT_TRUE(runUntil(selector, [&] { return peerDrains(); }));
  EXPECT_EQ(got, "request");
  // Our direction has ended, but the peer's is still open, so 40 ms with no close shows that
  // reading continues.
  runFor(selector, 40);
  EXPECT_EQ(closedCount, 0) << "reading goes on after our end";
  Binary reply = pattern(200000);
  int off = 0;
  ASSERT_TRUE(runUntil(selector, [&] {
    if (off < reply.length()) {
      // The peer is non-blocking, so a send may take only part of the reply; off advances by what
      // went out, and the peer ends its direction after the last byte.
      int n = peer.send(reply, off, reply.length() - off);
      if (n > 0) off += n;
      if (off == reply.length()) peer.shutdown(0);
    }
    return closedCount == 1;
  }));
  EXPECT_TRUE(received == reply.toStdString());
  // The peer's end is reported once before the channel closes.
  EXPECT_EQ(readEnds, 1);
  EXPECT_FALSE(channel->isValid());
}

TEST_F(ChannelFixture, AbortResetsThePeer) {
  ASSERT_TRUE(channel->send(pattern(100000)));
  channel->abort();
  // abort drops the queued bytes at once and refuses any further send.
  EXPECT_EQ(channel->getState(), TcpSocketChannel::STATE_ABORTED);
  EXPECT_EQ(channel->unsentBytes(), 0);
  EXPECT_FALSE(channel->send(Binary("x")));
  EXPECT_EQ(closedCount, 0);  // the close follows at the next event or tick
  ASSERT_TRUE(runUntil(selector, [&] { return closedCount == 1; }));
  EXPECT_FALSE(channel->isValid());
  // Bytes written before the abort may still be read; then the reset shows.
  Binary buf(65536, 0);
  int n = 0;
  for (int i = 0; i < 100 && n >= 0; ++i) {
    // errno is cleared first, so a value left from an earlier call cannot satisfy the final check.
    errno = 0;
    n = peer.receive(&buf, 0, buf.length());
    // An orderly end (0) instead of a reset stops the loop and fails the checks below.
    if (n == 0) break;
  }
  EXPECT_EQ(n, -1);
  EXPECT_EQ(errno, ECONNRESET);
}

TEST_F(ChannelFixture, PeerCloseAndSendErrorsCloseOnceWithoutSigpipe) {
  ASSERT_TRUE(channel->allowReceive(1 << 20));
  // The peer resets the connection, so the channel's sends fail.
  peer.setLinger(true, 0);
  peer.close();
  // Keep sending into the reset connection: the process must not die of SIGPIPE.
  for (int i = 0; i < 8; ++i) channel->send(pattern(65536));
  ASSERT_TRUE(runUntil(selector, [&] { return closedCount > 0; }));
  runFor(selector, 30);
  EXPECT_EQ(closedCount, 1);
  EXPECT_FALSE(channel->isValid());
  // A second close on a closed channel must not report again.
  channel->close();  // already closed: no second report
  EXPECT_EQ(closedCount, 1);
}

TEST_F(ChannelFixture, IdleTimeoutReportsThenCloses) {
  std::vector<std::string> order;
  channel->onTimeout = [&] { order.push_back("timeout"); };
  // This replaces the fixture's onClosed, so the order of both reports is recorded.
  channel->onClosed = [&] { order.push_back("closed"); };
  channel->setIdleTimeout(50);
  ASSERT_TRUE(runUntil(selector, [&] { return !channel->isValid(); }));
  EXPECT_EQ(order, (std::vector<std::string>{"timeout", "closed"}));
}

TEST_F(ChannelFixture, TrafficKeepsTheIdleClockFresh) {
  channel->setIdleTimeout(150);
  ASSERT_TRUE(channel->allowReceive(1 << 20));
  Binary b("k");
  // Eight bytes 50 ms apart span 400 ms, well past the 150 ms limit; only the reset of the idle
  // clock on each byte keeps the channel open.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(peer.send(b, 0, 1), 1);
    runFor(selector, 50);
  }
  EXPECT_TRUE(channel->isValid());
  channel->setIdleTimeout(0);  // no limit at all
  // 250 ms of silence with no limit set must not close the channel.
  runFor(selector, 250);
  EXPECT_TRUE(channel->isValid());
}

TEST_F(ChannelFixture, ExportedSocketLeavesTheSelector) {
  Socket out;
  Socket busy(Socket::KIND_TCP);
  // Exporting into a socket that already has a descriptor, or into null, is refused and leaves the
  // channel as it was.
  EXPECT_FALSE(channel->exportSocket(&busy));
  EXPECT_FALSE(channel->exportSocket(nullptr));
  int before = selector.count();
  ASSERT_TRUE(channel->exportSocket(&out));
  // A successful export removes the channel from the selector, so the count drops by one.
  EXPECT_EQ(selector.count(), before - 1);
  EXPECT_FALSE(channel->isValid());
  EXPECT_FALSE(channel->send(Binary("x")));  // would never be written
  Binary b("still connected");
  EXPECT_EQ(out.send(b, 0, b.length()), b.length());
  // Destroying the channel must leave the exported descriptor open; out still owns it.
  channel.reset();  // must not close the exported descriptor
  ASSERT_TRUE(out.isValid());
  Binary in(32, 0);
  EXPECT_EQ(peer.receive(&in, 0, 32), b.length());
}

TEST(TcpSocketChannel, InvalidConstructionsAreInertAndSafe) {
  // A tick period of 0 is passed here.
  SocketEventSelector selector(0);
  Socket none;
  TcpSocketChannel nullSocket(nullptr, &selector);
  TcpSocketChannel invalidSocket(&none, &selector);
  Socket real(Socket::KIND_TCP);
  TcpSocketChannel nullSelector(&real, nullptr);
  for (TcpSocketChannel* c : {&nullSocket, &invalidSocket, &nullSelector}) {
    EXPECT_FALSE(c->isValid());
    EXPECT_EQ(c->getState(), TcpSocketChannel::STATE_INVALID);
    EXPECT_FALSE(c->send(Binary("x")));
    EXPECT_FALSE(c->allowReceive(1));
    EXPECT_EQ(c->events(), 0);
    c->abort();
    c->close();
    // An event handed to an invalid channel must be ignored.
    c->onEvent(ISocketEventHandler::EVENT_READ);
  }
  // None of the three channels registered with the selector.
  EXPECT_EQ(selector.count(), 0);
}

TEST(TcpSocketChannel, CallbackMayDeleteAnotherChannelWithPendingEvents) {
  // A tick period of a million ms keeps ticks out of this test.
  SocketEventSelector selector(1000000);
  Socket a, pa, b, pb;
  ASSERT_TRUE(nettest::tcpPair(&a, &pa));
  ASSERT_TRUE(nettest::tcpPair(&b, &pb));
  TcpSocketChannel* ca = new TcpSocketChannel(&a, &selector);
  TcpSocketChannel* cb = new TcpSocketChannel(&b, &selector);
  ca->allowReceive(100);
  cb->allowReceive(100);
  int deliveries = 0;
  // Whichever of the two reads first deletes the other, whose read event is still pending.
  ca->onReceived = [&](Binary&) {
    ++deliveries;
    delete cb;
    cb = nullptr;
  };
  cb->onReceived = [&](Binary&) {
    ++deliveries;
    delete ca;
    ca = nullptr;
  };
  Binary x("x");
  ASSERT_EQ(pa.send(x, 0, 1), 1);
  ASSERT_EQ(pb.send(x, 0, 1), 1);
  ASSERT_TRUE(pa.wait(false, true, false, 1000));
  // Both bytes must arrive before the single select, so both read events are in one batch.
  gt::core::Clock::sleep(20);  // both bytes are in before the one poll
  selector.select(1000);
  // Only one delivery: the deleted channel's pending event must be dropped, not run on freed
  // memory.
  EXPECT_EQ(deliveries, 1);
  // Only the survivor is still registered.
  EXPECT_EQ(selector.count(), 1);
  // One of the two pointers is null by now, and deleting null does nothing.
  delete ca;
  delete cb;
  EXPECT_EQ(selector.count(), 0);
}

TEST(TcpSocketChannelServer, ServesUpToItsMaximumAndFreesClosedChannels) {
  SocketEventSelector selector(10);
  // 2 is the largest number of channels the server keeps at once.
  TcpSocketChannelServer server(&selector, loopback(), 2);
  ASSERT_TRUE(server.isValid());
  server.factory = [&](Socket* s) {
    TcpSocketChannel* c = new TcpSocketChannel(s, &selector);
    c->allowReceive(1 << 20);
    c->onReceived = [c](Binary& b) { c->send(b); };  // echo
    return c;
  };
  Socket clients[3];
  for (Socket& c : clients) {
    Socket s(Socket::KIND_TCP);
    ASSERT_TRUE(s.connect(server.localAddress()));
    s.setReceiveTimeout(5000);
    c.swap(s);
    // One at a time, so that the first two are the ones admitted.
    ASSERT_TRUE(runUntil(selector, [&] {
      // For clients[0] the wait is for one channel, for clients[1] for two; (&c - clients) + 1
      // gives 1 and 2. For clients[2] the count is already 2, so it returns at once.
      return server.channels().count() >= 2 ||
             (&c != &clients[2] && server.channels().count() >= (&c - clients) + 1);
    }));
  }
  runFor(selector, 50);
  EXPECT_EQ(server.channels().count(), 2);
  ASSERT_TRUE(clients[2].setBlocking(false));
  std::string third;
  int err = 0;
  EXPECT_TRUE(runUntil(selector, [&] { return !drain(clients[2], &third, &err); }));
  // The third connection is closed without a byte, since the server is full.
  EXPECT_EQ(third, "");  // closed at once, never served

  for (int i = 0; i < 2; ++i) {
    Binary ping("ping");
    ASSERT_EQ(clients[i].send(ping, 0, 4), 4);
    std::string echo;
    ASSERT_TRUE(clients[i].setBlocking(false));
    ASSERT_TRUE(runUntil(selector, [&] {
      drain(clients[i], &echo);
      return echo.size() >= 4;
    }));
    EXPECT_EQ(echo, "ping");
  }
  // A client leaves: its channel closes and the next tick deletes it, making room again.
  clients[0].close();
  ASSERT_TRUE(runUntil(selector, [&] { return server.channels().count() == 1; }));
  Socket late(Socket::KIND_TCP);
  ASSERT_TRUE(late.connect(server.localAddress()));
  ASSERT_TRUE(runUntil(selector, [&] { return server.channels().count() == 2; }));
}

TEST(TcpSocketChannelServer, WithoutFactoryEveryConnectionIsClosed) {
  SocketEventSelector selector(10);
  TcpSocketChannelServer server(&selector, loopback(), 10);
  ASSERT_TRUE(server.isValid());
  Socket c(Socket::KIND_TCP);
  ASSERT_TRUE(c.connect(server.localAddress()));
  ASSERT_TRUE(c.setBlocking(false));
  std::string got;
  EXPECT_TRUE(runUntil(selector, [&] { return !drain(c, &got); }));
  EXPECT_EQ(server.channels().count(), 0);

  // A port already in use gives an invalid listener, not a crash.
  TcpSocketChannelServer taken(&selector, server.localAddress(), 10);
  EXPECT_FALSE(taken.isValid());
  // The failed server reports the default address.
  EXPECT_EQ(taken.localAddress(), SocketAddress());
}

namespace {

// A listener that completes no more handshakes: its queue is full, so further SYNs are dropped
// and a connect to it neither succeeds nor fails.
struct BlackHole {
  Socket listener;
  std::vector<std::unique_ptr<Socket>> fillers;
  SocketAddress address;
  BlackHole() {
    Socket s(Socket::KIND_TCP);
    EXPECT_TRUE(s.bind(loopback()));
    // ::listen is called directly to get a backlog of 0, which the helpers do not offer.
    EXPECT_EQ(::listen(s.handle(), 0), 0);
    address = s.localAddress();
    listener.swap(s);
    // Four non-blocking connects fill the tiny queue; the sleep lets their handshakes settle.
    for (int i = 0; i < 4; ++i) {
      fillers.emplace_back(new Socket(Socket::KIND_TCP));
      fillers.back()->setBlocking(false);
      fillers.back()->connect(address);
    }
    gt::core::Clock::sleep(50);
  }
};

}  // namespace

TEST(TcpSocketConnector, ConnectsAndHandsOverTheSocket) {
  SocketEventSelector selector(10);
  Socket listener;
  ASSERT_TRUE(nettest::listenOnLoopback(&listener));
  TcpSocketConnector connector(&selector);
  int calls = 0;
  std::unique_ptr<TcpSocketChannel> channel;
  connector.connect(
      listener.localAddress(),
      [&](Socket* s) {
        ++calls;
        ASSERT_NE(s, nullptr);
        channel.reset(new TcpSocketChannel(s, &selector));
      },
      5000);
  EXPECT_TRUE(connector.isConnecting());
  ASSERT_TRUE(runUntil(selector, [&] { return calls > 0; }));
  runFor(selector, 30);
  // Running 30 ms more proves the callback is not called twice.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(connector.isConnecting());
  ASSERT_TRUE(channel && channel->isValid());
  Socket accepted;
  ASSERT_TRUE(listener.accept(&accepted));
  // The accepted end's remote address is the channel's local one, so the handed-over socket really
  // is this connection.
  EXPECT_EQ(accepted.remoteAddress(), channel->localAddress());
}

TEST(TcpSocketConnector, FailuresReportNull) {
  SocketEventSelector selector(10);
  SocketAddress refused;
  {
    Socket tmp(Socket::KIND_TCP);
    ASSERT_TRUE(tmp.bind(loopback()));
    refused = tmp.localAddress();
  }
  BlackHole hole;
  struct Case {
    const char* name;
    SocketAddress remote;
    SocketAddress local;
    int timeoutMs;
  } cases[] = {
      {"refused", refused, SocketAddress(), 5000},
      {"time-out", hole.address, SocketAddress(), 150},
      {"local address not ours", refused, SocketAddress(gt::net::IpAddress(0x01020304u), 0), 5000},
  };
  for (const Case& c : cases) {
    TcpSocketConnector connector(&selector);
    int calls = 0;
    bool gotNull = false;
    connector.connect(
        c.remote, c.local,
        [&](Socket* s) {
          ++calls;
          gotNull = s == nullptr;
        },
        c.timeoutMs);
    // The black hole never answers, so only the 150 ms timeout ends the second case.
    EXPECT_TRUE(runUntil(selector, [&] { return calls > 0; })) << c.name;
    runFor(selector, 30);
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_TRUE(gotNull) << c.name;
    EXPECT_FALSE(connector.isConnecting()) << c.name;
  }
}

TEST(TcpSocketConnector, SecondConnectIsRefusedWithoutDisturbingTheFirst) {
  SocketEventSelector selector(10);
  BlackHole hole;
  TcpSocketConnector connector(&selector);
  int first = 0, second = 0;
  bool secondNull = false;
  connector.connect(
      hole.address, [&](Socket*) { ++first; }, 200);
  connector.connect(
      hole.address,
      [&](Socket* s) {
        ++second;
        secondNull = s == nullptr;
      },
      5000);
  // A second connect while one is under way is refused with null at once, and the first keeps
  // going.
  EXPECT_EQ(second, 1);  // at once
  EXPECT_TRUE(secondNull);
  EXPECT_TRUE(connector.isConnecting());
  EXPECT_EQ(first, 0);
  // The first connect to the black hole ends only at its 200 ms timeout.
  ASSERT_TRUE(runUntil(selector, [&] { return first > 0; }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(TcpSocketConnector, AbortCancelAndDestructor) {
  SocketEventSelector selector(10);
  BlackHole hole;
  {
    TcpSocketConnector connector(&selector);
    int calls = 0;
    bool gotNull = false;
    connector.connect(
        hole.address,
        [&](Socket* s) {
          ++calls;
          gotNull = s == nullptr;
        },
        60000);
    // abort still reports, with a null socket.
    connector.abort();
    ASSERT_TRUE(runUntil(selector, [&] { return calls > 0; }));
    EXPECT_TRUE(gotNull);
  }
  {
    TcpSocketConnector connector(&selector);
    int calls = 0;
    connector.connect(
        hole.address, [&](Socket*) { ++calls; }, 50);
    // cancel reports nothing and unregisters the attempt, so after 120 ms, well past its 50 ms
    // timeout, no call was made.
    connector.cancel();
    EXPECT_FALSE(connector.isConnecting());
    runFor(selector, 120);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(selector.count(), 0);
  }
  {
    int calls = 0;
    {
      // Destroying the connector mid-attempt behaves like cancel: no report and nothing left in
      // the selector.
      TcpSocketConnector connector(&selector);
      connector.connect(
          hole.address, [&](Socket*) { ++calls; }, 50);
    }
    runFor(selector, 120);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(selector.count(), 0);
  }
}

TEST(TcpSocketConnector, CallbackMayStartTheNextConnect) {
  SocketEventSelector selector(10);
  Socket listener;
  ASSERT_TRUE(nettest::listenOnLoopback(&listener));
  SocketAddress refused;
  {
    Socket tmp(Socket::KIND_TCP);
    ASSERT_TRUE(tmp.bind(loopback()));
    refused = tmp.localAddress();
  }
  TcpSocketConnector connector(&selector);
  std::vector<bool> results;
  connector.connect(
      refused,
      [&](Socket* s) {
        results.push_back(s != nullptr);
        // Retry elsewhere from inside the report.
        connector.connect(
            listener.localAddress(), [&](Socket* t) { results.push_back(t != nullptr); }, 5000);
      },
      5000);
  ASSERT_TRUE(runUntil(selector, [&] { return results.size() >= 2; }));
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
}

TEST(SocketEventSelector, ServesMoreThan1100SocketsAtOnce) {
  // 560 pairs make 1120 channel sockets, plus the listener.
  const int pairs = 560;  // 1120 channels plus the listener
  long long limit = nettest::raiseFileLimit(4096);
  // The limit must cover both ends of every pair plus some room: 2 × 560 + 64 = 1184.
  if (limit < 2 * pairs + 64) GTEST_SKIP() << "descriptor limit " << limit << " too low";
  SocketEventSelector selector(100);
  TcpSocketChannelServer server(&selector, loopback(), 100000);
  ASSERT_TRUE(server.isValid());
  int echoed = 0;
  server.factory = [&](Socket* s) {
    TcpSocketChannel* c = new TcpSocketChannel(s, &selector);
    // The 64-byte allowance covers each reply, which is at most 3 digits.
    c->allowReceive(64);
    c->onReceived = [c, &echoed](Binary& b) {
      c->send(b);
      ++echoed;
    };
    return c;
  };
  std::vector<std::unique_ptr<TcpSocketChannel>> clients;
  std::vector<std::string> replies(pairs);
  int highest = -1;
  for (int i = 0; i < pairs; ++i) {
    Socket s(Socket::KIND_TCP);
    ASSERT_TRUE(s.connect(server.localAddress())) << i;
    if (s.handle() > highest) highest = s.handle();
    TcpSocketChannel* c = new TcpSocketChannel(&s, &selector);
    c->allowReceive(64);
    c->onReceived = [&replies, i](Binary& b) { replies[i].append(b.c_str(), b.length()); };
    clients.emplace_back(c);
    // Accept as we go so the listen queue never overflows.
    if (i % 32 == 31) selector.select(0);
  }
  ASSERT_TRUE(runUntil(
      selector, [&] { return server.channels().count() == pairs; }, 20000));
  // Both ends of every pair and the listener are registered: at least 1121.
  EXPECT_GE(selector.count(), 2 * pairs + 1);
  // Descriptors above 1023 are beyond what select() with a fixed 1024-entry set can watch, so this
  // proves the selector handles them.
  EXPECT_GT(highest, 1023);
  // Each client sends its own index as text, so a reply routed to the wrong channel fails the
  // comparison.
  for (int i = 0; i < pairs; ++i) ASSERT_TRUE(clients[i]->send(Binary(std::to_string(i).c_str())));
  ASSERT_TRUE(runUntil(
      selector,
      [&] {
        for (int i = 0; i < pairs; ++i)
          if (replies[i].size() < std::to_string(i).size()) return false;
        return true;
      },
      20000));
  for (int i = 0; i < pairs; ++i) EXPECT_EQ(replies[i], std::to_string(i));
  // Each short message is read and echoed in one delivery, so exactly one echo per pair.
  EXPECT_EQ(echoed, pairs);
}
