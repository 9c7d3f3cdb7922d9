// The listening socket's accept loop when accepting fails for lack of descriptors: it pauses
// instead of spinning on a backlog it cannot take, and resumes on its own. The failure is
// injected; the connections are real loopback ones.
#include <errno.h>
#include <gtest/gtest.h>

#include "net/socket/TcpSocketAccepter.h"
#include "tests/net/NetTestUtil.h"

namespace {

using gt::net::SocketEventSelector;
using gt::net::TcpSocketAccepter;
using nettest::loopback;

// Fails its first `failures` accepts with `error`, counting every attempt.
class FailingAccepter : public TcpSocketAccepter {
 public:
  FailingAccepter(SocketEventSelector* selector, int failures, int error)
      : TcpSocketAccepter(selector, loopback()), m_failures(failures), m_error(error) {}
  int attempts = 0;

 protected:
  int _acceptOne(gt::net::Socket* out) override {
    ++attempts;
    if (m_failures > 0) {
      --m_failures;
      return m_error;
    }
    return TcpSocketAccepter::_acceptOne(out);
  }

 private:
  int m_failures;
  int m_error;
};

TEST(TcpSocketAccepter, OutOfDescriptorsPausesInsteadOfSpinning) {
  for (int error : {EMFILE, ENFILE}) {
    SCOPED_TRACE(error);
    SocketEventSelector selector(10);
    FailingAccepter accepter(&selector, 1000000, error);
    ASSERT_TRUE(accepter.isValid());
    accepter.setBackoff(60000);
    int backoffs = 0;
    accepter.onBackoff = [&](int reported) {
      EXPECT_EQ(error, reported);
      ++backoffs;
    };
    gt::net::Socket client(gt::net::Socket::KIND_TCP);
    ASSERT_TRUE(client.connect(accepter.localAddress()));
    ASSERT_TRUE(nettest::runUntil(selector, [&] { return accepter.attempts > 0; }));
    // The connection still waits in the backlog, readable on every turn: nothing is tried again
    // during the pause, ticks included.
    nettest::runFor(selector, 200);
    EXPECT_EQ(1, accepter.attempts);
    EXPECT_EQ(1, backoffs);
    EXPECT_TRUE(accepter.isBackingOff());
  }
}

TEST(TcpSocketAccepter, AcceptingResumesAfterThePause) {
  struct Case {
    const char* name;
    int tickMs;  // 0: no tick within the test; the owner resumes the accepter
  } cases[] = {{"at the tick", 10}, {"when the owner asks", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketEventSelector selector(c.tickMs ? c.tickMs : 3600000);
    FailingAccepter accepter(&selector, 1, EMFILE);
    accepter.setBackoff(30);
    int accepted = 0;
    accepter.onAccepted = [&](gt::net::Socket*) { ++accepted; };
    gt::net::Socket first(gt::net::Socket::KIND_TCP);
    gt::net::Socket second(gt::net::Socket::KIND_TCP);
    ASSERT_TRUE(first.connect(accepter.localAddress()));
    ASSERT_TRUE(second.connect(accepter.localAddress()));
    EXPECT_TRUE(nettest::runUntil(selector, [&] {
      if (!c.tickMs) accepter.resumeIfDue();
      return accepted == 2;
    }));
    EXPECT_FALSE(accepter.isBackingOff());
  }
}

}  // namespace
