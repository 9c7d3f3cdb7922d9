// The netstat line rules and the /proc/net/tcp entry rules, plus detection on real sockets of
// this test process (IPv4 and IPv6 dual-stack).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "webtask/game/LanPortDetector.h"

using gt::core::String;
using webtask::LanPortDetector;

namespace {

// One netstat line, the pid to look for, and the expected port: -1 when the line does not count, 0
// when it counts but its port cannot be read.
struct NetstatCase {
  const char* name;
  const char16_t* line;
  long long pid;
  int port;
};

TEST(LanPortDetectorTest, NetstatLines) {
  // The rules these cases pin: only lines with upper-case TCP in LISTENING state count, the last
  // field must equal the pid exactly, a trailing carriage return is ignored, and the port is read
  // after the last colon of the local address, so bracketed IPv6 addresses work.
  const NetstatCase cases[] = {
      {"indented listening line",
       u"  TCP    0.0.0.0:50123          0.0.0.0:0              LISTENING       4242", 4242, 50123},
      {"carriage return kept by the split",
       u"  TCP    127.0.0.1:25565   0.0.0.0:0   LISTENING   4242\r", 4242, 25565},
      {"other process", u"  TCP    0.0.0.0:50123   0.0.0.0:0   LISTENING   4243", 4242, -1},
      {"pid only a prefix", u"  TCP    0.0.0.0:50123   0.0.0.0:0   LISTENING   42420", 4242, -1},
      {"established connection of the game",
       u"  TCP    127.0.0.1:50123   127.0.0.1:50999   ESTABLISHED   4242", 4242, -1},
      {"udp", u"  UDP    0.0.0.0:4445   *:*   4242", 4242, -1},
      {"lower-case protocol", u"  tcp    0.0.0.0:50123   0.0.0.0:0   LISTENING   4242", 4242, -1},
      {"bracketed IPv6 address", u"  TCP    [::]:50124   [::]:0   LISTENING   4242", 4242, 50124},
      {"no colon in the local address", u"  TCP    0.0.0.0   0.0.0.0:0   LISTENING   4242", 4242,
       0},
      {"no digits after the colon", u"  TCP    0.0.0.0:x   0.0.0.0:0   LISTENING   4242", 4242, 0},
      {"header line", u"  Proto  Local Address          Foreign Address        State           PID",
       4242, -1},
      {"empty line", u"", 4242, -1},
  };
  for (const NetstatCase& c : cases) {
    EXPECT_EQ(LanPortDetector::parseNetstatLine(String(c.line), c.pid), c.port) << c.name;
  }
}

TEST(LanPortDetectorTest, NetstatOutputTakesTheFirstListeningLineOfTheProcess) {
  String output =
      u"\r\nActive Connections\r\n\r\n"
      u"  Proto  Local Address          Foreign Address        State           PID\r\n"
      u"  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       912\r\n"
      u"  TCP    127.0.0.1:50123        127.0.0.1:50200        ESTABLISHED     4242\r\n"
      u"  TCP    0.0.0.0:50123          0.0.0.0:0              LISTENING       4242\r\n"
      u"  TCP    [::]:50123             [::]:0                 LISTENING       4242\r\n";
  // With several lines of the same pid, the first listening one wins: the earlier ESTABLISHED line
  // is skipped and the later IPv6 line is never reached.
  EXPECT_EQ(LanPortDetector::parseNetstat(output, 4242), 50123);
  EXPECT_EQ(LanPortDetector::parseNetstat(output, 912), 135);
  EXPECT_EQ(LanPortDetector::parseNetstat(output, 7), -1);
  // Empty output gives -1, as does a pid with no listening line.
  EXPECT_EQ(LanPortDetector::parseNetstat(String(), 4242), -1);
}

// One /proc/net/tcp or tcp6 line, whether it should count as a listener, and the port and inode
// expected in that case.
struct ProcCase {
  const char* name;
  const char16_t* line;
  bool listening;
  int port;
  unsigned long long inode;
};

TEST(LanPortDetectorTest, ProcNetLines) {
  // Fields are read by position: the local port in hexadecimal (1F90 gives 8080, C3CB gives
  // 50123), the state, where 0A is listening and 01 established, and the inode in decimal; a
  // malformed port, inode or address, or a line cut short, rejects the line.
  const ProcCase cases[] = {
      {"ipv4 listener",
       u"   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
       u"0 "
       u"123456 1 0000000000000000 100 0 0 10 0",
       true, 8080, 123456},
      {"ipv6 dual-stack listener",
       u"   3: 00000000000000000000000000000000:C3CB 00000000000000000000000000000000:0000 0A "
       u"00000000:00000000 00:00000000 00000000  1000        0 987 1 0000000000000000 100 0 0 10 0",
       true, 50123, 987},
      {"established",
       u"   1: 0100007F:1F90 0100007F:D3A2 01 00000000:00000000 00:00000000 00000000  "
       u"1000        0 555 1 0000000000000000 20 4 30 10 -1",
       false, 0, 0},
      {"header",
       u"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
       u"timeout inode",
       false, 0, 0},
      {"port not hex",
       u"   0: 0100007F:1G90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
       u"1000        0 1 1",
       false, 0, 0},
      {"inode not decimal",
       u"   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 "
       u"00000000  1000        0 12x 1",
       false, 0, 0},
      {"address of odd length",
       u"   0: 0100007:1F90 00000000:0000 0A 00000000:00000000 00:00000000 "
       u"00000000  1000        0 12 1",
       false, 0, 0},
      {"cut short", u"   0: 0100007F:1F90 00000000:0000 0A", false, 0, 0},
      {"empty", u"", false, 0, 0},
  };
  for (const ProcCase& c : cases) {
    // Sentinels that a successful parse must overwrite; they are checked only for lines that
    // should be accepted.
    int port = -7;
    unsigned long long inode = 7;
    EXPECT_EQ(LanPortDetector::parseProcNetLine(String(c.line), &port, &inode), c.listening)
        << c.name;
    if (c.listening) {
      EXPECT_EQ(port, c.port) << c.name;
      EXPECT_EQ(inode, c.inode) << c.name;
    }
  }
}

// A listening socket of this very process, closed by the destructor.
struct Listener {
  int fd = -1;
  int port = -1;
  explicit Listener(bool ipv6) {
    fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int rc;
    if (ipv6) {
      int off = 0;
      // With IPV6_V6ONLY off the socket is dual-stack, so it shows up in the IPv6 table while also
      // taking IPv4 connections.
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_any;
      rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // On failure port stays -1, which the test's ASSERT_GT catches.
    if (rc != 0 || listen(fd, 4) != 0) return;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Port 0 was bound, so the kernel chose a free port; getsockname reads it back.
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
};

TEST(LanPortDetectorTest, DetectsListenersOfAProcess) {
  long long self = getpid();
  for (bool ipv6 : {false, true}) {
    Listener listener(ipv6);
    ASSERT_GT(listener.port, 0) << (ipv6 ? "ipv6" : "ipv4");
    // Detection finds this process's own listener by pid, first for an IPv4 loopback socket, then
    // for a dual-stack IPv6 one; each Listener closes at the end of its loop turn, before the next
    // one opens.
    EXPECT_EQ(LanPortDetector::detect(self), listener.port) << (ipv6 ? "ipv6" : "ipv4");
  }
  // Both closed again; a socket that is not a TCP listener does not count.
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(LanPortDetector::detect(self), -1);
  close(udp);
  // A zero pid, a negative pid, or one naming no process also give -1.
  EXPECT_EQ(LanPortDetector::detect(0), -1);
  EXPECT_EQ(LanPortDetector::detect(-5), -1);
  EXPECT_EQ(LanPortDetector::detect(999999999), -1);
}

}  // namespace
