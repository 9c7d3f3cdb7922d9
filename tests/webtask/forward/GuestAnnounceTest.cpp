// The guest relay's LAN announcement: its text (caption cleaning, port), that the game's kind of
// listener on this machine hears it from the relay's loopback address every period until it is
// stopped, and that a listener behind another network namespace's interface hears nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/socket/IpAddress.h"
#include "tests/webtask/forward/TestSockets.h"
#include "webtask/forward/guest/GuestForward.h"
#include "webtask/forward/guest/LanAnnouncement.h"

using gt::core::String;
using gt::net::IpAddress;
using gt::net::SocketAddress;
using webtask::GuestForward;
using webtask::LanAnnouncement;

namespace {

const char* const kGroup = "224.0.2.60";
const int kLanPort = 4445;
#ifndef IP_MULTICAST_ALL
const int IP_MULTICAST_ALL = 49;
#endif

String u16(const std::string& utf8) {
  return String::fromUtf8(utf8);
}

TEST(LanAnnouncementTest, CaptionIsCleanedAndThePortBounded) {
  const struct {
    const char* name;
    std::string caption;
    int port;
    std::string text;
  } cases[] = {
      {"plain", "周末生存", 25501, "[MOTD]周末生存 - Vantorel[/MOTD][AD]25501[/AD]"},
      {"colour codes", "§c红§l色§r房间", 25501, "[MOTD]红色房间 - Vantorel[/MOTD][AD]25501[/AD]"},
      {"lone section sign at the end", "房间§", 1, "[MOTD]房间 - Vantorel[/MOTD][AD]1[/AD]"},
      {"closing tag inside", "a[/MOTD]b", 65535, "[MOTD]ab - Vantorel[/MOTD][AD]65535[/AD]"},
      {"every tag, any case", "[AD]x[/ad][motd]y[/Motd]", 80,
       "[MOTD]xy - Vantorel[/MOTD][AD]80[/AD]"},
      {"tag joined by removing a code", "[/MO§aTD]z", 80, "[MOTD]z - Vantorel[/MOTD][AD]80[/AD]"},
      {"tag joined by removing a tag", "[/MO[AD]TD]z", 80, "[MOTD]z - Vantorel[/MOTD][AD]80[/AD]"},
      {"plain brackets stay", "[新手] 房", 80, "[MOTD][新手] 房 - Vantorel[/MOTD][AD]80[/AD]"},
      {"line breaks and tabs", " a\r\nb\tc ", 80, "[MOTD]a  b c - Vantorel[/MOTD][AD]80[/AD]"},
      {"only codes", "§a§b", 80, "[MOTD]Vantorel[/MOTD][AD]80[/AD]"},
      {"cut to 32", std::string(40, 'x'), 80,
       "[MOTD]" + std::string(32, 'x') + " - Vantorel[/MOTD][AD]80[/AD]"},
      {"a pair is not cut in half", std::string(31, 'x') + "😀", 80,
       "[MOTD]" + std::string(31, 'x') + " - Vantorel[/MOTD][AD]80[/AD]"},
      {"port 0", "房间", 0, ""},
      {"port too big", "房间", 65536, ""},
      {"negative port", "房间", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LanAnnouncement::text(u16(c.caption), c.port).toStdString(), c.text);
  }
}

TEST(LanAnnouncementTest, HostileCaptionsNeverEndAFieldEarly) {
  std::string nested;
  for (int i = 0; i < 300; ++i) nested = "[/MO" + nested + "TD]";
  const std::string captions[] = {
      nested,
      std::string(100000, '['),
      "§§§§[/[/AD]AD]§",
      "[/MOT§" + std::string(1, 'D') + "]",
      "]]]][[[[",
      std::string(5000, 'a') + "[/MOTD]",
  };
  for (const std::string& caption : captions) {
    const String motd = LanAnnouncement::motd(u16(caption));
    const String text = LanAnnouncement::text(u16(caption), 25501);
    SCOPED_TRACE(motd.toStdString());
    EXPECT_LE(motd.length(), LanAnnouncement::MAX_CAPTION_LENGTH + 11);
    EXPECT_FALSE(motd.contains(u'\u00A7'));
    EXPECT_EQ(text.indexOf(u"[/MOTD]"), 6 + motd.length());
    EXPECT_EQ(text.indexOf(u"[AD]"), 6 + motd.length() + 7);
    EXPECT_TRUE(text.endsWith(u"[AD]25501[/AD]"));
  }
}

// A listener of the game's kind: bound to the wildcard address on port 4445 next to others,
// IP_MULTICAST_ALL off as a current Java runtime sets it, and the group joined on joinAddress
// (0.0.0.0: the interface the kernel picks, as the game does; loopback when there is none).
class LanListener {
 public:
  explicit LanListener(const char* joinAddress = "0.0.0.0") {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int off = 0;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
    sockaddr_in address = testsock::makeAddress("0.0.0.0", kLanPort);
    m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ip_mreq membership{};
    inet_pton(AF_INET, kGroup, &membership.imr_multiaddr);
    inet_pton(AF_INET, joinAddress, &membership.imr_interface);
    if (setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
      inet_pton(AF_INET, "127.0.0.1", &membership.imr_interface);
      m_ok = m_ok &&
             setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
    }
  }
  ~LanListener() { ::close(m_fd); }
  bool ok() const { return m_fd >= 0 && m_ok; }

  struct Heard {
    std::string text;
    std::string from;
    long long atMs;
  };
  // Everything that contains `mark`, heard within durationMs.
  std::vector<Heard> listen(const std::string& mark, int durationMs) {
    std::vector<Heard> heard;
    const long long end = testsock::nowMs() + durationMs;
    for (long long now = testsock::nowMs(); now < end; now = testsock::nowMs()) {
      if (!testsock::waitFd(m_fd, false, static_cast<int>(end - now))) break;
      char buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      const std::string text(buffer, static_cast<size_t>(n));
      char ip[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
      if (text.find(mark) != std::string::npos) heard.push_back({text, ip, testsock::nowMs()});
    }
    return heard;
  }

 private:
  int m_fd;
  bool m_ok = false;
};

// A caption that no other run on this machine announces.
std::string uniqueCaption(const char* what) {
  return std::string(what) + " " + std::to_string(getpid()) + "-" +
         std::to_string(testsock::nowMs() % 100000);
}

// The address a datagram to the game's group would leave from by default (the LAN interface's),
// or "" without a route; nothing is sent.
std::string routeSource() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in group = testsock::makeAddress(kGroup, kLanPort);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  std::string source;
  if (connect(fd, reinterpret_cast<sockaddr*>(&group), sizeof group) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
    source = ip;
  }
  ::close(fd);
  return source == "0.0.0.0" || source.rfind("127.", 0) == 0 ? std::string() : source;
}

SocketAddress loopbackAny() {
  return SocketAddress(IpAddress(String(u"127.0.0.1")), 0);
}

TEST(GuestAnnounceTest, TheGameHearsTheRelayEveryPeriodUntilStopped) {
  LanListener game;
  ASSERT_TRUE(game.ok()) << "cannot listen on port 4445 as the game does";
  GuestForward guest;
  const std::string caption = uniqueCaption("announce");
  EXPECT_FALSE(guest.announce(u16(caption))) << "a closed relay has nothing to announce";
  ASSERT_TRUE(guest.open(loopbackAny(), u"127.0.0.1:1"));
  const int port = guest.localAddress().port();
  ASSERT_TRUE(guest.announce(u16(caption)));
  EXPECT_TRUE(guest.isAnnouncing());

  const std::vector<LanListener::Heard> heard = game.listen(caption, 3400);
  const std::string expected =
      "[MOTD]" + caption + " - Vantorel[/MOTD][AD]" + std::to_string(port) + "[/AD]";
  // One copy to the group and one to the loopback broadcast address each period; a listener
  // like this one takes the broadcast copy.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_LE(heard.size(), 6u);
  for (const LanListener::Heard& h : heard) {
    EXPECT_EQ(h.text, expected);
    EXPECT_EQ(h.from, "127.0.0.1") << "the game joins the sender's address";
  }
  EXPECT_GE(heard.back().atMs - heard.front().atMs, 1200);

  // Stopped: nothing after the loop's next turn.
  guest.stopAnnouncing();
  EXPECT_FALSE(guest.isAnnouncing());
  game.listen(caption, 200);
  EXPECT_TRUE(game.listen(caption, 1800).empty());

  // Announcing again, then the relay closes: the same.
  ASSERT_TRUE(guest.announce(u16(caption)));
  EXPECT_FALSE(game.listen(caption, 1000).empty());
  guest.close();
  EXPECT_FALSE(guest.isAnnouncing());
  EXPECT_TRUE(game.listen(caption, 1800).empty());
}

TEST(GuestAnnounceTest, OnlyARelayOnALoopbackAddressIsAnnounced) {
  const struct {
    const char* listen;
    bool announced;
  } cases[] = {{"127.0.0.1", true}, {"127.0.0.2", true}, {"0.0.0.0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listen);
    GuestForward guest;
    ASSERT_TRUE(guest.open(SocketAddress(IpAddress(u16(c.listen)), 0), u"127.0.0.1:1"));
    EXPECT_EQ(guest.announce(u"房间"), c.announced);
  }
  // A relay on this machine's LAN address is not announced: the game would join it from there,
  // and so could a neighbour.
  const std::string lanAddress = routeSource();
  if (!lanAddress.empty()) {
    SCOPED_TRACE(lanAddress);
    GuestForward guest;
    ASSERT_TRUE(guest.open(SocketAddress(IpAddress(u16(lanAddress)), 0), u"127.0.0.1:1"));
    EXPECT_FALSE(guest.announce(u"房间"));
    EXPECT_FALSE(guest.isAnnouncing());
  }
  // A listener that failed has no port to announce.
  int port = 0;
  const int taken = testsock::listenTcp("127.0.0.1", &port);
  ASSERT_GE(taken, 0);
  GuestForward guest;
  EXPECT_FALSE(guest.open(SocketAddress(IpAddress(String(u"127.0.0.1")), port), u"127.0.0.1:1"));
  EXPECT_FALSE(guest.announce(u"房间"));
  ::close(taken);
}

// ---- Another network namespace -------------------------------------------------------------

// Two network namespaces joined by a veth link, like two machines on one LAN: "a" with a
// default route over the link, "b" on its other end. Removed again at the end.
class NamespacePair {
 public:
  NamespacePair() {
    const std::string id = std::to_string(getpid() % 100000);
    m_a = "vt-lan-a-" + id;
    m_b = "vt-lan-b-" + id;
    const std::string net = "10.251." + std::to_string(getpid() % 250);
    m_bAddress = net + ".2";
    const std::string va = "vtla" + id;
    const std::string vb = "vtlb" + id;
    m_ok = run("ip netns add " + m_a) && run("ip netns add " + m_b) &&
           run("ip link add " + va + " netns " + m_a + " type veth peer name " + vb + " netns " +
               m_b) &&
           run("ip -n " + m_a + " addr add " + net + ".1/24 dev " + va) &&
           run("ip -n " + m_b + " addr add " + m_bAddress + "/24 dev " + vb) &&
           run("ip -n " + m_a + " link set lo up") && run("ip -n " + m_b + " link set lo up") &&
           run("ip -n " + m_a + " link set " + va + " up") &&
           run("ip -n " + m_b + " link set " + vb + " up") &&
           run("ip -n " + m_a + " route add default via " + m_bAddress);
  }
  ~NamespacePair() {
    run("ip netns del " + m_a);
    run("ip netns del " + m_b);
  }
  bool ok() const { return m_ok; }
  const std::string& a() const { return m_a; }
  const std::string& b() const { return m_b; }
  const std::string& bAddress() const { return m_bAddress; }

  // Moves the calling thread (and the threads it starts later) into namespace name.
  static bool enter(const std::string& name) {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
  }

 private:
  static bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string m_a;
  std::string m_b;
  std::string m_bAddress;
  bool m_ok = false;
};

// Sends one multicast datagram to the game's group the ordinary way (the default route's
// interface, TTL 1): what a LAN neighbour's game would hear.
bool sendOnTheLan(const std::string& text) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const unsigned char ttl = 1;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  sockaddr_in group = testsock::makeAddress(kGroup, kLanPort);
  const bool sent = sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&group),
                           sizeof group) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return sent;
}

TEST(GuestAnnounceTest, AListenerInAnotherNamespaceHearsNothing) {
  NamespacePair namespaces;
  if (!namespaces.ok()) {
    GTEST_SKIP() << "network namespaces cannot be made here (this check needs root and the ip "
                    "command); the announcement's reach beyond this machine is not checked";
  }
  const std::string caption = uniqueCaption("namespace");
  const std::string control = caption + " control";
  std::vector<LanListener::Heard> heardInA;
  std::vector<LanListener::Heard> heardInB;
  bool aReady = false;
  bool bReady = false;
  bool controlSent = false;
  // The neighbour in "b" listens on its end of the link.
  std::thread neighbour([&] {
    if (!NamespacePair::enter(namespaces.b())) return;
    LanListener listener(namespaces.bAddress().c_str());
    bReady = listener.ok();
    if (bReady) heardInB = listener.listen(caption, 4200);
  });
  // The guest in "a" announces, first with no game listening there (a kernel may then put even a
  // TTL-0 datagram on the link), then with one; one ordinary LAN datagram shows that the
  // neighbour hears what does leave "a".
  std::thread player([&] {
    if (!NamespacePair::enter(namespaces.a())) return;
    GuestForward guest;
    aReady = guest.open(loopbackAny(), u"127.0.0.1:1") && guest.announce(u16(caption));
    if (!aReady) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
    LanListener game;
    aReady = game.ok();
    controlSent = sendOnTheLan(control);
    if (aReady) heardInA = game.listen(caption, 2000);
  });
  player.join();
  neighbour.join();
  ASSERT_TRUE(aReady && bReady) << "could not enter the namespaces or listen there";
  ASSERT_TRUE(controlSent);

  int announcementsInA = 0;
  for (const LanListener::Heard& h : heardInA) {
    if (h.text.find(control) != std::string::npos) continue;
    ++announcementsInA;
    EXPECT_EQ(h.from, "127.0.0.1");
  }
  EXPECT_GE(announcementsInA, 1) << "the game beside the relay hears it";
  int controlsInB = 0;
  for (const LanListener::Heard& h : heardInB) {
    if (h.text.find(control) != std::string::npos) {
      ++controlsInB;
    } else {
      ADD_FAILURE() << "the neighbour heard the announcement: " << h.text << " from " << h.from;
    }
  }
  EXPECT_EQ(controlsInB, 1) << "the neighbour's listener works";
}

}  // namespace
