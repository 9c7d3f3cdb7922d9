// Delay measurement against real loopback listeners, a closed port, an address without a port,
// and a name that cannot resolve; and the choice of the best server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "webtask/game/DelayDetector.h"

using gt::core::Array;
using gt::core::String;
using webtask::DelayDetector;

namespace {

// A loopback socket bound to a free port; listening unless asked otherwise.
struct LoopbackPort {
  int fd = -1;
  int port = -1;
  explicit LoopbackPort(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    // Nothing accepts: the backlog must hold every connection a test makes.
    if (listening && listen(fd, SOMAXCONN) != 0) return;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~LoopbackPort() {
    if (fd >= 0) close(fd);
  }
};

TEST(DelayDetectorTest, MeasuresEveryAddressInOrder) {
  LoopbackPort first(true);
  LoopbackPort second(true);
  // Bound but never listening: connections are refused.
  LoopbackPort refused(false);
  ASSERT_GT(first.port, 0);
  ASSERT_GT(second.port, 0);
  ASSERT_GT(refused.port, 0);

  Array<String> addresses = {
      u"127.0.0.1:" + String::valueOf(first.port),
      u"server.does-not-exist.invalid:" + String::valueOf(first.port),
      u"127.0.0.1:" + String::valueOf(refused.port),
      u"localhost:" + String::valueOf(second.port),
      u"127.0.0.1",
  };
  Array<int> delays = {7, 7};
  DelayDetector detector(10);
  detector.ping(addresses, &delays);
  ASSERT_EQ(delays.count(), addresses.count());
  EXPECT_GE(delays[0], 0);
  EXPECT_LT(delays[0], DelayDetector::TIMEOUT_MS);
  EXPECT_EQ(delays[1], DelayDetector::RESOLVE_FAILED);
  EXPECT_EQ(delays[2], DelayDetector::CONNECT_FAILED);
  EXPECT_GE(delays[3], 0);
  // No ":" means port 0, which never connects.
  EXPECT_EQ(delays[4], DelayDetector::CONNECT_FAILED);

  // The same detector measures again; an empty list returns at once with no delays.
  detector.ping(Array<String>{u"127.0.0.1:" + String::valueOf(second.port)}, &delays);
  ASSERT_EQ(delays.count(), 1);
  EXPECT_GE(delays[0], 0);
  detector.ping(Array<String>(), &delays);
  EXPECT_TRUE(delays.isEmpty());
}

TEST(DelayDetectorTest, MoreAddressesThanThreads) {
  LoopbackPort listener(true);
  ASSERT_GT(listener.port, 0);
  Array<String> addresses;
  for (int i = 0; i < 7; ++i) addresses.append(u"127.0.0.1:" + String::valueOf(listener.port));
  DelayDetector detector(2);
  Array<int> delays;
  detector.ping(addresses, &delays);
  ASSERT_EQ(delays.count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_GE(delays[i], 0) << i;
}

TEST(DelayDetectorTest, BestServerAndItsText) {
  const struct {
    const char* name;
    Array<int> delays;
    int best;
  } cases[] = {
      {"smallest wins", {120, 80, 95}, 1}, {"earlier wins a tie", {-1, 40, 40}, 1},
      {"zero counts", {5, 0}, 1},          {"failures skipped", {-2, -1, 300}, 2},
      {"all failed", {-1, -2}, -1},        {"empty", {}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DelayDetector::bestIndex(c.delays), c.best) << c.name;

  EXPECT_EQ(DelayDetector::describe(-2), u"解析失败");
  EXPECT_EQ(DelayDetector::describe(-1), u"连接失败");
  EXPECT_EQ(DelayDetector::describe(0), u"0ms");
  EXPECT_EQ(DelayDetector::describe(87), u"87ms");
}

}  // namespace
