// The guest side end to end on loopback: a test client connects to GuestForward's listener, which
// relays to a test "room port" server.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "net/socket/IpAddress.h"
#include "net/socket/Socket.h"
#include "net/socket/SocketEventSelector.h"
#include "tests/webtask/forward/TestSockets.h"
#include "webtask/forward/guest/GuestForward.h"
#include "webtask/forward/guest/GuestForwardChannel.h"

using gt::core::String;
using gt::net::IpAddress;
using gt::net::SocketAddress;
using webtask::GuestForward;

namespace {

// Port 0 lets the system pick a free port; the tests read the real one back through
// localAddress().
SocketAddress loopbackAny() {
  return SocketAddress(IpAddress(String(u"127.0.0.1")), 0);
}

String targetOf(int port) {
  return u"127.0.0.1:" + String::valueOf(port);
}

// A fixed seed makes each test's payload reproducible, and each test passes its own seed; every
// byte is the low 8 bits of one 32-bit draw.
std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Polls every 10 ms and checks done() before the deadline, so a condition that already holds
// returns true at once; false means it never held within timeoutMs.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const long long deadline = testsock::nowMs() + timeoutMs;
  while (!done()) {
    if (testsock::nowMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

TEST(GuestForwardTest, RelaysBothWaysIntact) {
  int roomPort = 0;
  int room = testsock::listenTcp("127.0.0.1", &roomPort);
  ASSERT_GE(room, 0);
  GuestForward guest;
  ASSERT_TRUE(guest.open(loopbackAny(), targetOf(roomPort)));
  EXPECT_TRUE(guest.isOpen());
  EXPECT_FALSE(guest.hasGuests());
  const int listenPort = guest.localAddress().port();
  ASSERT_GT(listenPort, 0);

  // The room echoes everything back until the end of stream.
  std::thread echo([room]() {
    // Gives up after 5 s without a connection, so the thread still ends and join() does not hang.
    int fd = testsock::acceptTcp(room, 5000);
    if (fd < 0) return;
    char buffer[65536];
    // Echoes until recv() returns 0, i.e. the relay passed on the client's close, or until 10 s
    // pass with nothing to read.
    while (testsock::waitFd(fd, false, 10000)) {
      ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0 || !testsock::writeAll(fd, buffer, static_cast<size_t>(n))) break;
    }
    ::close(fd);
  });
  int client = testsock::connectTcp("127.0.0.1", listenPort);
  ASSERT_GE(client, 0);
  const std::string data = randomBytes(4 * 1024 * 1024, 1);
  // The echo comes back while the client is still writing, so a single thread writing all 4 MiB
  // before reading would block for good once every buffer on the path is full.
  std::thread writer([client, &data]() { testsock::writeAll(client, data); });
  std::string back(data.size(), '\0');
  EXPECT_TRUE(testsock::readExact(client, &back[0], back.size(), 20000));
  writer.join();
  EXPECT_TRUE(back == data) << "the echo must come back byte for byte";
  // Checked while the client is still connected, so the guest must count the relayed connection at
  // this point.
  EXPECT_TRUE(waitUntil([&] { return guest.hasGuests(); }));
  ::close(client);
  echo.join();
  // The guest drops the connection only after both the client and the room have closed their ends,
  // hence the longer wait.
  EXPECT_TRUE(waitUntil([&] { return !guest.hasGuests(); }, 10000));
  guest.close();
  EXPECT_FALSE(guest.isOpen());
  ::close(room);
}

TEST(GuestForwardTest, LastBytesOfAClosedGameConnectionStillReachTheRoom) {
  int roomPort = 0;
  int room = testsock::listenTcp("127.0.0.1", &roomPort);
  ASSERT_GE(room, 0);
  GuestForward guest;
  ASSERT_TRUE(guest.open(loopbackAny(), targetOf(roomPort)));
  int client = testsock::connectTcp("127.0.0.1", guest.localAddress().port());
  ASSERT_GE(client, 0);
  int roomSide = testsock::acceptTcp(room, 5000);
  ASSERT_GE(roomSide, 0);
  // The room reads slowly, so the relay's buffers are full when the game closes, and the relay
  // still holds bytes of its own for the room when it notices the end.
  const std::string data = randomBytes(6 * 1024 * 1024, 2);
  // Closing right after the last write means the end reaches the relay while most of the 6 MiB is
  // still queued toward the room.
  std::thread writer([client, &data]() {
    testsock::writeAll(client, data);
    ::close(client);
  });
  std::string got;
  char buffer[65536];
  const long long deadline = testsock::nowMs() + 30000;
  // At most 64 KiB per 25 ms (about 2.6 MB/s), so the 6 MiB takes at least about 2.4 s and the
  // relay's buffers stay full; the loop ends at end of stream, after 5 s without data, or after 30
  // s.
  while (testsock::nowMs() < deadline && testsock::waitFd(roomSide, false, 5000)) {
    ssize_t n = ::recv(roomSide, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  writer.join();
  // Comparing sizes first shows how many bytes were lost when the contents differ.
  EXPECT_EQ(data.size(), got.size());
  EXPECT_TRUE(got == data);
  ::close(roomSide);
  ::close(room);
}

TEST(GuestForwardTest, UnreachableTargetDropsOnlyThatConnection) {
  int deadPort = 0;
  // Opening and closing a listener yields a loopback port where nothing listens, so every relay
  // attempt to it fails.
  int dead = testsock::listenTcp("127.0.0.1", &deadPort);
  ::close(dead);
  GuestForward guest;
  ASSERT_TRUE(guest.open(loopbackAny(), targetOf(deadPort)));
  // A second attempt shows that the first failure closed only that game connection, not the
  // listener.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    int client = testsock::connectTcp("127.0.0.1", guest.localAddress().port());
    ASSERT_GE(client, 0) << "the listener stays open for the next attempt";
    std::string got;
    testsock::readToEnd(client, &got, 10000);
    EXPECT_TRUE(got.empty());
    char byte;
    // A non-blocking recv() returns 0 at an orderly end and -1 on an error; both pass.
    EXPECT_LE(::recv(client, &byte, 1, MSG_DONTWAIT), 0) << "the game sees the connection end";
    ::close(client);
  }
}

TEST(GuestForwardTest, OpenFailsWhenOpenOrWhenTheAddressIsTaken) {
  int takenPort = 0;
  int taken = testsock::listenTcp("127.0.0.1", &takenPort);
  ASSERT_GE(taken, 0);
  GuestForward guest;
  // Binding to a port that already has a listener fails; port 1 in the target is never contacted.
  EXPECT_FALSE(
      guest.open(SocketAddress(IpAddress(String(u"127.0.0.1")), takenPort), u"127.0.0.1:1"));
  EXPECT_TRUE(guest.isOpen()) << "the failed listener stays until close()";
  EXPECT_FALSE(guest.open(loopbackAny(), u"127.0.0.1:1")) << "no retry before close()";
  guest.close();
  EXPECT_FALSE(guest.isOpen());
  // After close() the same object can be opened again on a free port.
  EXPECT_TRUE(guest.open(loopbackAny(), u"127.0.0.1:1"));
  EXPECT_FALSE(guest.open(loopbackAny(), u"127.0.0.1:1")) << "already open";
  ::close(taken);
}

// The listener deletes a game connection as soon as it closed; what its tunnel-side connection
// still had to write must not go with it. Small socket buffers make sure bytes are still waiting
// in the relay at that moment.
TEST(GuestForwardChannelTest, PendingOutputOutlivesTheClosedGameConnection) {
  {
    int roomPort = 0;
    int room = testsock::listenTcp("127.0.0.1", &roomPort);
    ASSERT_GE(room, 0);
    // Set on the listening socket before accept(), so the room's accepted side also gets a small
    // receive buffer.
    int small = 4096;
    setsockopt(room, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    gt::net::Socket listener(gt::net::Socket::KIND_TCP);
    ASSERT_TRUE(listener.bind(loopbackAny()));
    ASSERT_TRUE(listener.listen());
    int client = testsock::connectTcp("127.0.0.1", listener.localAddress().port());
    ASSERT_GE(client, 0);
    gt::net::Socket accepted;
    ASSERT_TRUE(listener.accept(&accepted));

    gt::net::SocketEventSelector selector(1000);
    // Receives the tunnel-side connections that still have bytes to write when their channel is
    // deleted; the test owns and deletes them.
    gt::core::Array<gt::net::TcpSocketChannel*> lingering;
    auto* channel =
        new webtask::GuestForwardChannel(&accepted, &selector, targetOf(roomPort), &lingering);
    // peer() is already set right after construction, because the channel starts its connection to
    // the room at once.
    ASSERT_NE(nullptr, channel->peer());
    channel->peer()->socket().setSendBufferSize(4096);
    int roomSide = testsock::acceptTcp(room, 5000);
    ASSERT_GE(roomSide, 0);

    // 100000 bytes against 4096-byte buffers leaves data waiting in the relay when the game
    // connection ends.
    const std::string data = randomBytes(100000, 3);
    ASSERT_TRUE(testsock::writeAll(client, data));
    ::close(client);
    ::shutdown(roomSide, SHUT_WR);  // the room ends too: nothing holds the game connection open
    const long long deadline = testsock::nowMs() + 5000;
    while (channel->isValid() && testsock::nowMs() < deadline) selector.select(10);
    ASSERT_FALSE(channel->isValid()) << "both ends close the game connection";
    // Precondition for the rest of the test: without bytes still queued here, deleting the channel
    // would prove nothing.
    ASSERT_GT(channel->peer()->unsentBytes(), 0) << "the room has not taken everything yet";
    delete channel;  // what the listener does at its next tick

    std::string got;
    char buffer[65536];
    const long long until = testsock::nowMs() + 5000;
    bool ended = false;
    // Each select() lets the lingering peer write more; the inner loop drains the room side
    // without blocking, and recv() <= 0 means the peer finished and closed.
    while (!ended && testsock::nowMs() < until) {
      selector.select(10);
      while (testsock::waitFd(roomSide, false, 0)) {
        ssize_t n = ::recv(roomSide, buffer, sizeof(buffer), 0);
        if (n <= 0) {
          ended = true;
          break;
        }
        got.append(buffer, static_cast<size_t>(n));
      }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(1, lingering.count()) << "the owner keeps the connection until it is written";
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
    for (gt::net::TcpSocketChannel* peer : lingering) delete peer;
    ::close(roomSide);
    ::close(room);
  }
}
