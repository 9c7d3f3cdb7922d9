// A few hundred rooms through one real tunnel server: every room's host agent (the real host
// forwarding, in this process) binds, players' connections come and go, and neither the server
// nor the agents keep descriptors or memory of the connections that ended.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/server/E2eSupport.h"
#include "tests/server/TestGame.h"
#include "webtask/forward/HostForward.h"

namespace e2e {
namespace {

int ownDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 65536; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}

TEST(ManyRoomsTest, ConnectionsComeAndGoWithoutLeaks) {
  const int rooms = 300;
  const int perRoom = 2;
  TcpGame game;
  ASSERT_TRUE(game.start(TcpGame::echo));
  std::set<int> taken;
  auto uniquePort = [&taken]() {
    int port = freeTcpPort();
    while (!taken.insert(port).second) port = freeTcpPort();
    return port;
  };
  const int control = uniquePort();
  std::vector<int> roomPorts;
  std::vector<std::string> args = {"--address", "127.0.0.1", "--tunnel-port",
                                   std::to_string(control)};
  for (int i = 0; i < rooms; ++i) {
    roomPorts.push_back(uniquePort());
    args.push_back("--room");
    args.push_back("m" + std::to_string(i) + "=" + std::to_string(roomPorts.back()));
  }
  Child server;
  ASSERT_TRUE(server.start(programPath("vantorel-server"), args));
  ASSERT_TRUE(server.waitForOutput("running", 30000)) << server.output().substr(0, 2000);

  testing::internal::CaptureStdout();
  std::vector<std::unique_ptr<webtask::HostForward>> agents;
  for (int i = 0; i < rooms; ++i) {
    agents.emplace_back(new webtask::HostForward());
    agents.back()->open(game.port());
    agents.back()->setServer(u"127.0.0.1:" + gt::core::String::valueOf(control),
                             gt::core::String::fromUtf8("m" + std::to_string(i)), u"TCP");
  }
  EXPECT_TRUE(waitUntil([&] { return server.countInOutput(": bound by") >= rooms; }, 60000));

  // Two rounds of every player connecting, talking and leaving; after the first, what stays
  // is the baseline.
  int serverFds = -1, agentFds = -1;
  long serverMemory = -1;
  for (int round = 0; round < 2; ++round) {
    std::vector<int> players;
    for (int i = 0; i < rooms; ++i) {
      for (int j = 0; j < perRoom; ++j) {
        players.push_back(connectTcp(roomPorts[static_cast<size_t>(i)], 5000));
      }
    }
    int answered = 0;
    for (size_t k = 0; k < players.size(); ++k) {
      const std::string text = "player " + std::to_string(k);
      std::string back(text.size(), '\0');
      if (players[k] >= 0 && sendAll(players[k], text.data(), text.size(), 10000) &&
          recvExactly(players[k], &back[0], back.size(), 10000) && back == text) {
        ++answered;
      }
    }
    EXPECT_EQ(answered, rooms * perRoom) << "round " << round;
    for (int fd : players) {
      if (fd >= 0) close(fd);
    }
    if (round == 0) {
      // Settled: the agents' channels of the round are swept within a second or two.
      sleep(3);
      serverFds = server.openDescriptors();
      agentFds = ownDescriptors();
      serverMemory = server.residentKiB();
      continue;
    }
    EXPECT_TRUE(waitUntil([&] { return server.openDescriptors() <= serverFds; }, 15000))
        << server.openDescriptors() << " server descriptors, " << serverFds << " before";
    EXPECT_TRUE(waitUntil([&] { return ownDescriptors() <= agentFds; }, 15000))
        << ownDescriptors() << " agent descriptors, " << agentFds << " before";
    // A round's connections cost a few KiB each while open; none of it may stay.
    EXPECT_LE(server.residentKiB(), serverMemory + 2048)
        << server.residentKiB() << " KiB, " << serverMemory << " KiB after the first round";
  }
  agents.clear();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(waitUntil([&] { return server.countInOutput(": unbound") >= rooms; }, 60000));
  EXPECT_EQ(0, server.stop(SIGTERM, 20000)) << server.output().substr(0, 2000);
  game.stop();
}

}  // namespace
}  // namespace e2e
