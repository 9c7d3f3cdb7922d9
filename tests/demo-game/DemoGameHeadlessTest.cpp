// The demo game as the client sees it, driven headless as a child process: the LAN world's port
// is a dual-stack listener that the client's /proc look-up finds and that closes with the world;
// two programs (one hosting, one joining the host's port directly) see each other's blocks and
// chat; the world is announced on the LAN group of this machine only, and another program lists
// it ("lan") and joins it by its number; bad commands and a peer that breaks the protocol are
// turned away without harm.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/lang/String.h"
#include "tests/demo-game/DemoGameProcess.h"
#include "tests/server/E2eSupport.h"
#include "webtask/game/LanPortDetector.h"

namespace demotest {
namespace {

// Whether /proc/net/tcp6 holds a listening entry for port.
bool listensInTcp6(int port) {
  std::ifstream file("/proc/net/tcp6");
  std::string line;
  while (std::getline(file, line)) {
    int found = -1;
    unsigned long long inode = 0;
    if (webtask::LanPortDetector::parseProcNetLine(gt::core::String::fromUtf8(line), &found,
                                                   &inode) &&
        found == port) {
      return true;
    }
  }
  return false;
}

// A blocking connect to the port on the IPv4 or IPv6 loopback: whether it was accepted.
bool accepts(int port, bool ipv6) {
  const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int result;
  if (ipv6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  close(fd);
  return result == 0;
}

TEST(DemoGameHeadless, LanWorldPortIsFoundInProcAndClosesWithTheWorld) {
  DemoGameProcess game;
  ASSERT_TRUE(game.start({"Alice"})) << game.transcript();
  // Not open yet: nothing to find.
  EXPECT_EQ(webtask::LanPortDetector::detect(game.pid()), -1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    game.send("open");
    const int port = openedPort(game.waitFor("opened"));
    ASSERT_GT(port, 0) << game.transcript();
    EXPECT_EQ(webtask::LanPortDetector::detect(game.pid()), port);
    EXPECT_TRUE(listensInTcp6(port));
    // Dual stack: the host relay connects over IPv4 (127.x.y.z), a local game over either.
    EXPECT_TRUE(accepts(port, false));
    EXPECT_TRUE(accepts(port, true));
    game.send("close");
    EXPECT_EQ(game.waitFor("closed"), "closed") << game.transcript();
    EXPECT_EQ(webtask::LanPortDetector::detect(game.pid()), -1);
    EXPECT_FALSE(listensInTcp6(port));
    EXPECT_FALSE(accepts(port, false));
  }
  EXPECT_EQ(game.finish(), 0);
}

TEST(DemoGameHeadless, HostAndJoinedPlayerShareBlocksAndChat) {
  DemoGameProcess host;
  DemoGameProcess guest;
  ASSERT_TRUE(host.start({"--nick", "Alice"}));
  ASSERT_TRUE(guest.start({"--nick", "Bob Smith"}));
  // A block of the world before anybody joins reaches the joiner with the world.
  host.send("place 0 0");
  EXPECT_EQ(host.waitFor("placed"), "placed 0 0 Alice");
  host.send("open");
  const int port = openedPort(host.waitFor("opened"));
  ASSERT_GT(port, 0);
  guest.send("join 127.0.0.1:" + std::to_string(port));
  ASSERT_EQ(guest.waitFor("joined"), "joined") << guest.transcript();
  EXPECT_EQ(guest.waitFor("placed"), "placed 0 0 Alice");
  EXPECT_EQ(host.waitFor("player-joined"), "player-joined Bob Smith");

  host.send("place 5 6");
  guest.send("place 15 11");
  for (DemoGameProcess* player : {&host, &guest}) {
    EXPECT_EQ(player->waitFor("placed 5 6"), "placed 5 6 Alice") << player->transcript();
    EXPECT_EQ(player->waitFor("placed 15 11"), "placed 15 11 Bob Smith") << player->transcript();
  }
  guest.send("say 你好 世界");
  host.send("say welcome");
  for (DemoGameProcess* player : {&host, &guest}) {
    EXPECT_EQ(player->waitFor("said Bob"), "said Bob Smith: 你好 世界") << player->transcript();
    EXPECT_EQ(player->waitFor("said Alice"), "said Alice: welcome") << player->transcript();
  }
  // Closing the world drops the joined player back into its own world.
  host.send("close");
  EXPECT_EQ(host.waitFor("closed"), "closed");
  EXPECT_EQ(guest.waitFor("left"), "left") << guest.transcript();
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(guest.finish(), 0);
}

TEST(DemoGameHeadless, AnnouncesTheWorldOnTheLanGroupOfThisMachineOnly) {
  const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(receiver, 0);
  const int on = 1;
  setsockopt(receiver, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(4445);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  // The group on the default interface, as the game joins it (on loopback when there is none).
  int memberships = 0;
  for (in_addr_t interfaceAddress : {htonl(INADDR_ANY), htonl(INADDR_LOOPBACK)}) {
    ip_mreq request{};
    inet_pton(AF_INET, "224.0.2.60", &request.imr_multiaddr);
    request.imr_interface.s_addr = interfaceAddress;
    if (setsockopt(receiver, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0)
      ++memberships;
  }
  ASSERT_GT(memberships, 0);

  DemoGameProcess game;
  ASSERT_TRUE(game.start({"Alice"}));
  game.send("open");
  const int port = openedPort(game.waitFor("opened"));
  ASSERT_GT(port, 0);
  const std::string expected = "[MOTD]Alice - 演示世界[/MOTD][AD]" + std::to_string(port) + "[/AD]";
  // Other programs on this machine may announce too: wait for ours.
  auto receive = [&](int timeoutMs, std::string* from) {
    return e2e::waitUntil(
        [&] {
          pollfd readable{receiver, POLLIN, 0};
          if (poll(&readable, 1, 0) <= 0) return false;
          char data[1500];
          sockaddr_in sender{};
          socklen_t length = sizeof sender;
          const ssize_t count = recvfrom(receiver, data, sizeof data, 0,
                                         reinterpret_cast<sockaddr*>(&sender), &length);
          if (count <= 0 || std::string(data, count) != expected) return false;
          char ip[INET_ADDRSTRLEN] = {};
          inet_ntop(AF_INET, &sender.sin_addr, ip, sizeof ip);
          *from = ip;
          return true;
        },
        timeoutMs);
  };
  std::string from;
  ASSERT_TRUE(receive(5000, &from)) << "no announcement " << expected;
  // Sent from loopback, through the loopback interface: it never leaves this machine.
  EXPECT_EQ(from, "127.0.0.1");
  // It repeats while the world is open, and stops with it.
  EXPECT_TRUE(receive(5000, &from));
  game.send("close");
  ASSERT_EQ(game.waitFor("closed"), "closed");
  e2e::waitUntil([] { return false; }, 200);  // a datagram already on its way
  while (receive(0, &from)) {
  }
  EXPECT_FALSE(receive(2 * 1500 + 500, &from));
  close(receiver);
}

// The world of the "lan" list numbered n whose line ends with name ("lan N HOST:PORT NAME"), or 0
// after timeoutMs; asks again every half second.
int listedWorld(DemoGameProcess& game, const std::string& name, std::string* address,
                int timeoutMs) {
  int found = 0;
  e2e::waitUntil(
      [&] {
        game.send("lan");
        const std::string header = game.waitFor("lan-worlds ", 2000);
        const int count = header.empty() ? 0 : std::stoi(header.substr(11));
        for (int i = 0; i < count; ++i) {
          const std::string line = game.waitFor("lan ", 2000);
          const size_t space = line.find(' ', 4);
          const size_t nameAt = line.find(' ', space + 1);
          if (nameAt != std::string::npos && line.substr(nameAt + 1) == name) {
            found = std::stoi(line.substr(4, space - 4));
            *address = line.substr(space + 1, nameAt - space - 1);
          }
        }
        if (found > 0) return true;
        e2e::waitUntil([] { return false; }, 500);
        return false;
      },
      timeoutMs);
  return found;
}

TEST(DemoGameHeadless, JoinsAWorldItHeardOnTheLan) {
  DemoGameProcess host;
  DemoGameProcess guest;
  ASSERT_TRUE(host.start({"Alice"}));
  ASSERT_TRUE(guest.start({"Bob"}));
  host.send("open");
  const int port = openedPort(host.waitFor("opened"));
  ASSERT_GT(port, 0);
  std::string address;
  const int n = listedWorld(guest, "Alice - 演示世界", &address, 8000);
  ASSERT_GT(n, 0) << guest.transcript();
  EXPECT_EQ(address, "127.0.0.1:" + std::to_string(port));
  guest.send("join-lan " + std::to_string(n));
  ASSERT_EQ(guest.waitFor("joined"), "joined") << guest.transcript();
  EXPECT_EQ(host.waitFor("player-joined"), "player-joined Bob");
  // A number beyond the last list joins nothing.
  guest.send("join-lan 99");
  EXPECT_EQ(guest.waitFor("error").rfind("error join-lan needs N", 0), 0u) << guest.transcript();
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(guest.finish(), 0);
}

TEST(DemoGameHeadless, BadCommandsAreReportedAndChangeNothing) {
  DemoGameProcess game;
  ASSERT_TRUE(game.start({"Alice"}));
  const int closedPort = e2e::freeTcpPort();
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"fly away", "error unknown command fly"},
      {"place 16 0", "error place needs X in 0..15 and Y in 0..11"},
      {"place -1 2", "error place needs"},
      {"place 1", "error place needs"},
      {"close", "error the world is not open"},
      {"join host:port", "error bad address"},
      {"join 127.0.0.1:0", "error bad address"},
  };
  for (const auto& row : cases) {
    game.send(row.command);
    EXPECT_FALSE(game.waitFor(row.answer).empty()) << row.command << "\n" << game.transcript();
  }
  game.send("join 127.0.0.1:" + std::to_string(closedPort));
  EXPECT_FALSE(game.waitFor("join-failed").empty()) << game.transcript();
  // Still its own world: a block is placed at once, and the world opens.
  game.send("place 3 4");
  EXPECT_EQ(game.waitFor("placed"), "placed 3 4 Alice") << game.transcript();
  game.send("open");
  EXPECT_GT(openedPort(game.waitFor("opened")), 0) << game.transcript();
  game.send("quit");
  EXPECT_EQ(game.finish(), 0);
}

TEST(DemoGameHeadless, PeerBreakingTheProtocolIsDroppedAndOthersStillJoin) {
  DemoGameProcess host;
  ASSERT_TRUE(host.start({"Alice"}));
  host.send("open");
  const int port = openedPort(host.waitFor("opened"));
  ASSERT_GT(port, 0);
  // Blocks and chat before HELLO are ignored; a line beyond the limit ends the connection.
  const int raw = e2e::connectTcp(port, 5000);
  ASSERT_GE(raw, 0);
  const std::string early = "PLACE\t1\t1\nSAY\tsneaky\n";
  ASSERT_TRUE(e2e::sendAll(raw, early.data(), early.size(), 5000));
  const std::string endless(8192, 'x');
  e2e::sendAll(raw, endless.data(), endless.size(), 5000);
  EXPECT_TRUE(e2e::waitForEnd(raw, 5000));
  close(raw);

  DemoGameProcess guest;
  ASSERT_TRUE(guest.start({"Bob"}));
  guest.send("join 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(guest.waitFor("joined"), "joined") << guest.transcript();
  guest.send("say hello");
  EXPECT_EQ(host.waitFor("said"), "said Bob: hello") << host.transcript();
  const std::string lines = host.transcript();
  EXPECT_EQ(lines.find("sneaky"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("placed 1 1"), std::string::npos) << lines;
}

}  // namespace
}  // namespace demotest
