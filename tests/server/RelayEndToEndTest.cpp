// The whole road of a guest connection with the real programs: a test game <- vantorel-relay
// host <- vantorel-server -> vantorel-relay guest <- test clients, all on loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tests/server/E2eSupport.h"
#include "tests/server/TestGame.h"

namespace e2e {
namespace {

const char* const ONLINE = "> 在线";

class RelayPathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // AddressSanitizer keeps freed blocks in a quarantine of up to 256 MiB, which would read as
    // growth in the memory checks; a small one keeps resident memory meaningful. Set before any
    // thread of the suite starts; the children inherit it.
    std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    if (options.find("quarantine_size_mb") == std::string::npos) {
      options += std::string(options.empty() ? "" : ":") + "quarantine_size_mb=4";
      setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
  }

  void TearDown() override {
    // Clean exits also prove that no sanitizer finding ended a program.
    if (m_guestStarted) {
      EXPECT_EQ(0, m_guest.stop(SIGTERM, 15000)) << m_guest.output();
    }
    if (m_hostStarted) {
      EXPECT_EQ(0, m_host.stop(SIGTERM, 15000)) << m_host.output();
    }
    if (m_serverStarted) {
      EXPECT_EQ(0, m_server.stop(SIGTERM, 15000)) << m_server.output();
    }
    m_game.stop();
    m_udpGame.stop();
  }

  std::vector<std::string> serverArgs() const {
    return {"--address",     "127.0.0.1",
            "--tunnel-port", std::to_string(m_controlPort),
            "--room",        "tcproom=" + std::to_string(m_roomPort),
            "--room",        "udproom=" + std::to_string(m_udpRoomPort) + "/udp"};
  }

  bool startServer() {
    if (!m_server.start(programPath("vantorel-server"), serverArgs())) return false;
    m_serverStarted = true;
    return m_server.waitForOutput("running", 10000);
  }

  // Server, host relay (TCP to m_game, or UDP to m_udpGame) and, for TCP, the guest relay.
  void startPath(bool udp) {
    m_controlPort = freeTcpPort();
    m_roomPort = freeTcpPort();
    m_udpRoomPort = freeUdpPort();
    ASSERT_TRUE(startServer()) << m_server.output();
    int gamePort = udp ? m_udpGame.port() : m_game.port();
    ASSERT_TRUE(m_host.start(programPath("vantorel-relay"),
                             {"host", "--server", "127.0.0.1:" + std::to_string(m_controlPort),
                              "--key", udp ? "udproom" : "tcproom", "--target-port",
                              std::to_string(gamePort), "--protocol", udp ? "UDP" : "TCP"}));
    m_hostStarted = true;
    ASSERT_TRUE(m_host.waitForOutput(ONLINE, 20000)) << m_host.output();
    if (udp) return;
    m_guestPort = freeTcpPort();
    ASSERT_TRUE(m_guest.start(programPath("vantorel-relay"),
                              {"guest", "--target", "127.0.0.1:" + std::to_string(m_roomPort),
                               "--listen", "127.0.0.1:" + std::to_string(m_guestPort)}));
    m_guestStarted = true;
    ASSERT_TRUE(m_guest.waitForOutput("listening on", 10000)) << m_guest.output();
  }

  // One round trip of text through the guest relay to the echo game.
  bool echoRoundTrip(const std::string& text) {
    int fd = connectTcp(m_guestPort, 5000);
    if (fd < 0) return false;
    std::string got(text.size(), '\0');
    bool ok = sendAll(fd, text.data(), text.size(), 10000) &&
              recvExactly(fd, &got[0], got.size(), 10000) && got == text;
    close(fd);
    return ok;
  }

  TcpGame m_game;
  UdpEchoGame m_udpGame;
  Child m_server;
  Child m_host;
  Child m_guest;
  bool m_serverStarted = false;
  bool m_hostStarted = false;
  bool m_guestStarted = false;
  int m_controlPort = 0;
  int m_roomPort = 0;
  int m_udpRoomPort = 0;
  int m_guestPort = 0;
};

TEST_F(RelayPathTest, BulkDataArrivesIntactBothWays) {
  ASSERT_TRUE(m_game.start(TcpGame::echo));
  startPath(false);
  const size_t size = 64u << 20;
  const std::string data = randomBytes(size, 42);
  int fd = connectTcp(m_guestPort, 5000);
  ASSERT_GE(fd, 0);
  std::atomic<bool> sent{false};
  std::thread sender([&] { sent = sendAll(fd, data.data(), data.size(), 240000); });
  std::string back(size, '\0');
  bool received = recvExactly(fd, &back[0], size, 240000);
  sender.join();
  EXPECT_TRUE(sent.load());
  ASSERT_TRUE(received);
  EXPECT_TRUE(std::hash<std::string>()(back) == std::hash<std::string>()(data) && back == data);
  close(fd);
}

TEST_F(RelayPathTest, APlayersPingIsAnsweredWhileAnothersBulkFlows) {
  // Two players of one room share the host's tunnel: one moves a large block through the echo
  // game while the other plays 64-byte round trips. Both stay intact, and the round trips are
  // answered while the block is still on its way rather than behind it.
  ASSERT_TRUE(m_game.start(TcpGame::echo));
  startPath(false);
  const size_t size = 64u << 20;
  const std::string data = randomBytes(size, 7);
  int bulk = connectTcp(m_guestPort, 5000);
  ASSERT_GE(bulk, 0);
  std::atomic<bool> sent{false};
  std::atomic<bool> bulkDone{false};
  bool received = false;
  std::string back(size, '\0');
  std::thread sender([&] { sent = sendAll(bulk, data.data(), data.size(), 240000); });
  std::thread receiver([&] {
    received = recvExactly(bulk, &back[0], size, 240000);
    bulkDone = true;
  });
  int ping = connectTcp(m_guestPort, 5000);
  ASSERT_GE(ping, 0);
  int rounds = 0;
  int duringBulk = 0;
  while (!bulkDone.load() && rounds < 100000) {
    const std::string message = randomBytes(64, static_cast<unsigned>(rounds));
    std::string answer(64, '\0');
    // A generous bound: this checks that the answer comes, not how fast.
    ASSERT_TRUE(sendAll(ping, message.data(), message.size(), 10000));
    ASSERT_TRUE(recvExactly(ping, &answer[0], answer.size(), 10000)) << "round " << rounds;
    ASSERT_EQ(message, answer);
    ++rounds;
    if (!bulkDone.load()) ++duringBulk;
  }
  sender.join();
  receiver.join();
  close(ping);
  close(bulk);
  EXPECT_TRUE(sent.load());
  ASSERT_TRUE(received);
  EXPECT_TRUE(back == data);
  EXPECT_GT(duringBulk, 0);
}

TEST_F(RelayPathTest, ConcurrentConnectionsKeepTheirOwnData) {
  ASSERT_TRUE(m_game.start(TcpGame::echo));
  startPath(false);
  const int count = 100;
  std::atomic<int> intact{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < count; ++i) {
    clients.emplace_back([&, i] {
      std::string data = randomBytes(200000 + 977 * i, 1000 + i);
      int fd = connectTcp(m_guestPort, 10000);
      if (fd < 0) return;
      std::atomic<bool> sent{false};
      std::thread sender([&] { sent = sendAll(fd, data.data(), data.size(), 90000); });
      std::string back(data.size(), '\0');
      bool ok = recvExactly(fd, &back[0], back.size(), 90000);
      sender.join();
      if (ok && sent.load() && back == data) intact.fetch_add(1);
      close(fd);
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(count, intact.load());
  EXPECT_EQ(count, m_game.accepted());
}

TEST_F(RelayPathTest, EitherSideEndingReachesTheOther) {
  // The game's part of each case runs on its connection thread; the results meet here.
  std::atomic<int> gameSawEnd{0};
  std::atomic<int> mode{0};
  ASSERT_TRUE(m_game.start([&](int fd) {
    if (mode.load() == 0) {
      // The game answers and closes: the client must get the answer and then the end.
      sendAll(fd, "goodbye", 7, 10000);
    } else {
      // The client closes: the game must see the end of its stream.
      if (waitForEnd(fd, 20000)) gameSawEnd.fetch_add(1);
    }
  }));
  startPath(false);

  int fd = connectTcp(m_guestPort, 5000);
  ASSERT_GE(fd, 0);
  std::string got;
  EXPECT_TRUE(recvToEnd(fd, &got, 20000));
  EXPECT_EQ("goodbye", got);
  close(fd);

  mode = 1;
  fd = connectTcp(m_guestPort, 5000);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "hello", 5, 5000));
  ASSERT_TRUE(waitUntil([&] { return m_game.accepted() == 2; }, 10000));
  close(fd);
  EXPECT_TRUE(waitUntil([&] { return gameSawEnd.load() == 1; }, 20000));
  // The game's threads use this test's locals: end them before the locals go.
  m_game.stop();
}

// A client that ends its input and then waits for the answer (a request-then-read protocol):
// every hop carries the end of one direction while the other goes on.
TEST_F(RelayPathTest, ClientEndsSendingAndStillGetsTheAnswer) {
  ASSERT_TRUE(m_game.start([](int fd) {
    std::string question;
    if (recvToEnd(fd, &question, 20000)) {
      std::string answer = "answer to " + question;
      sendAll(fd, answer.data(), answer.size(), 10000);
    }
  }));
  startPath(false);
  int fd = connectTcp(m_guestPort, 5000);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "question", 8, 5000));
  shutdown(fd, SHUT_WR);
  std::string got;
  EXPECT_TRUE(recvToEnd(fd, &got, 20000));
  EXPECT_EQ("answer to question", got);
  close(fd);
}

TEST_F(RelayPathTest, SlowGameKeepsMemoryBounded) {
  std::atomic<bool> slow{true};
  std::atomic<long long> gameRead{0};
  ASSERT_TRUE(m_game.start([&](int fd) {
    char buffer[65536];
    for (;;) {
      size_t want = slow.load() ? 4096 : sizeof(buffer);
      ssize_t n = recv(fd, buffer, want, 0);
      if (n <= 0) return;
      gameRead.fetch_add(n);
      if (slow.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }));
  startPath(false);
  int fd = connectTcp(m_guestPort, 5000);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(waitUntil([&] { return m_game.accepted() == 1; }, 10000));
  long baseline[3] = {m_server.residentKiB(), m_host.residentKiB(), m_guest.residentKiB()};

  const size_t offered = 256u << 20;
  const std::string chunk = randomBytes(1 << 20, 5);
  std::atomic<long long> sent{0};
  std::atomic<bool> stopSending{false};
  std::thread sender([&] {
    size_t pos = 0;
    while (!stopSending.load() && static_cast<size_t>(sent.load()) < offered) {
      pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = send(fd, chunk.data() + pos, chunk.size() - pos, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      sent.fetch_add(n);
      pos = (pos + static_cast<size_t>(n)) % chunk.size();
    }
  });
  long peak[3] = {0, 0, 0};
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
    long now[3] = {m_server.residentKiB(), m_host.residentKiB(), m_guest.residentKiB()};
    for (int i = 0; i < 3; ++i) peak[i] = std::max(peak[i], now[i]);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Everything the client got rid of sits in socket buffers and the relays' windows.
  EXPECT_LT(sent.load(), 64LL << 20) << "the path buffered without bound";
  const char* names[3] = {"server", "host relay", "guest relay"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(peak[i] - baseline[i], 24 * 1024)
        << names[i] << " grew from " << baseline[i] << " KiB to " << peak[i] << " KiB";
  }
  // Once the game reads at full speed the rest of the offer goes through.
  slow = false;
  EXPECT_TRUE(
      waitUntil([&] { return static_cast<size_t>(gameRead.load()) >= offered / 4; }, 120000))
      << gameRead.load() << " bytes read";
  stopSending = true;
  sender.join();
  close(fd);
  // The game's threads use this test's locals: end them before the locals go.
  m_game.stop();
}

TEST_F(RelayPathTest, HostRelayComesBackAfterServerIsKilled) {
  ASSERT_TRUE(m_game.start(TcpGame::echo));
  startPath(false);
  ASSERT_TRUE(echoRoundTrip("before"));
  ASSERT_TRUE(waitUntil([&] { return !m_guest.output().empty(); }, 1000));
  int hostFds = m_host.openDescriptors();
  int guestFds = m_guest.openDescriptors();
  ASSERT_GT(hostFds, 0);

  EXPECT_EQ(128 + SIGKILL, m_server.stop(SIGKILL, 5000));
  auto killedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(startServer()) << m_server.output();
  ASSERT_TRUE(waitUntil([&] { return m_host.countInOutput(ONLINE) >= 2; }, 25000))
      << m_host.output();
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - killedAt)
          .count();
  EXPECT_LE(seconds, 21);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(echoRoundTrip("after " + std::to_string(i)));

  // Every relayed connection is closed again: no descriptor may stay behind.
  EXPECT_TRUE(waitUntil([&] { return m_host.openDescriptors() <= hostFds; }, 10000))
      << m_host.openDescriptors() << " descriptors, " << hostFds << " before";
  EXPECT_TRUE(waitUntil([&] { return m_guest.openDescriptors() <= guestFds; }, 10000))
      << m_guest.openDescriptors() << " descriptors, " << guestFds << " before";
}

TEST_F(RelayPathTest, UdpRoomAnswersTwoPeers) {
  ASSERT_TRUE(m_udpGame.start());
  startPath(true);
  sockaddr_in room = {};
  room.sin_family = AF_INET;
  room.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  room.sin_port = htons(static_cast<uint16_t>(m_udpRoomPort));
  for (int peer = 0; peer < 2; ++peer) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval tv = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    for (int round = 0; round < 3; ++round) {
      std::string text = "peer " + std::to_string(peer) + " round " + std::to_string(round);
      std::string answer;
      // UDP promises nothing; a few tries per datagram absorb a lost first one.
      for (int attempt = 0; attempt < 5 && answer.empty(); ++attempt) {
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&room), sizeof(room));
        char buffer[2048];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) answer.assign(buffer, static_cast<size_t>(n));
      }
      EXPECT_EQ("echo:" + text, answer);
    }
    close(fd);
  }
}

}  // namespace
}  // namespace e2e
