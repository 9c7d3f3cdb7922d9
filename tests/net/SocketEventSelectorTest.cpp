#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/util/Clock.h"
#include "net/socket/SocketEventSelector.h"
#include "tests/net/NetTestUtil.h"

using gt::core::Binary;
using gt::core::Clock;
using gt::net::ISocketEventHandler;
using gt::net::Socket;
using gt::net::SocketEventSelector;

namespace {

// A handler with a scripted mask that records what it was given.
struct RecordingHandler : ISocketEventHandler {
  int mask = EVENT_READ;
  std::vector<int> calls;
  std::function<void(int)> action;
  int events() override { return mask; }
  void onEvent(int flags) override {
    calls.push_back(flags);
    if (action) action(flags);
  }
  int count(int flags) const {
    int n = 0;
    for (int f : calls) n += f == flags ? 1 : 0;
    return n;
  }
};

// A connected pair whose `reader` end has one byte waiting.
struct ReadyPair {
  Socket reader, writer;
  ReadyPair() {
    EXPECT_TRUE(nettest::tcpPair(&reader, &writer));
    Binary one("x");
    EXPECT_EQ(writer.send(one, 0, 1), 1);
    EXPECT_TRUE(reader.wait(true, false, false, 5000));
  }
};

}  // namespace

TEST(SocketEventSelector, RegistrationRules) {
  SocketEventSelector selector(0);
  RecordingHandler h;
  EXPECT_FALSE(selector.addEventHandler(5, nullptr));
  EXPECT_FALSE(selector.addEventHandler(-1, &h));
  EXPECT_TRUE(selector.addEventHandler(5, &h));
  EXPECT_FALSE(selector.addEventHandler(5, &h));
  selector.removeEventHandler(5);
  selector.removeEventHandler(5);  // unknown handle: nothing
  EXPECT_EQ(selector.count(), 0);
}

TEST(SocketEventSelector, HoldsAtMost65535Handles) {
  SocketEventSelector selector(0);
  RecordingHandler h;
  h.mask = 0;  // never polled, so the handle numbers need not be open descriptors
  for (int i = 0; i < SocketEventSelector::MAX_HANDLERS; ++i)
    ASSERT_TRUE(selector.addEventHandler(100000 + i, &h));
  EXPECT_FALSE(selector.addEventHandler(7, &h));
  selector.removeEventHandler(100000);
  EXPECT_TRUE(selector.addEventHandler(7, &h));
}

TEST(SocketEventSelector, DeliversReadyBitsOnly) {
  SocketEventSelector selector(1000000);
  ReadyPair ready;
  Socket idleA, idleB;
  ASSERT_TRUE(nettest::tcpPair(&idleA, &idleB));
  RecordingHandler readable, quiet, writable;
  writable.mask = ISocketEventHandler::EVENT_READ | ISocketEventHandler::EVENT_WRITE;
  ASSERT_TRUE(selector.addEventHandler(ready.reader.handle(), &readable));
  ASSERT_TRUE(selector.addEventHandler(idleA.handle(), &quiet));
  ASSERT_TRUE(selector.addEventHandler(idleB.handle(), &writable));
  selector.select(1000);
  EXPECT_EQ(readable.calls, std::vector<int>{ISocketEventHandler::EVENT_READ});
  EXPECT_TRUE(quiet.calls.empty());
  EXPECT_EQ(writable.calls, std::vector<int>{ISocketEventHandler::EVENT_WRITE});
}

TEST(SocketEventSelector, RemovalDuringDispatch) {
  // Three ready handlers; whichever runs first removes (and deletes) itself and removes one of
  // the others. The removed ones get nothing more; the third still gets its event once.
  SocketEventSelector selector(1000000);
  ReadyPair pairs[3];
  RecordingHandler* handlers[3];
  for (int i = 0; i < 3; ++i) handlers[i] = new RecordingHandler;
  int first = -1;
  int victim = -1;
  int deleted = 0;
  for (int i = 0; i < 3; ++i) {
    handlers[i]->action = [&, i](int) {
      if (first != -1) return;
      first = i;
      victim = (i + 1) % 3;
      selector.removeEventHandler(pairs[victim].reader.handle());
      selector.removeEventHandler(pairs[i].reader.handle());
      ++deleted;
      // Deleting the handler destroys this closure too: nothing captured is touched after it.
      RecordingHandler* self = handlers[i];
      handlers[i] = nullptr;
      delete self;
    };
    ASSERT_TRUE(selector.addEventHandler(pairs[i].reader.handle(), handlers[i]));
  }
  selector.select(1000);
  ASSERT_NE(first, -1);
  EXPECT_EQ(deleted, 1);
  int third = 3 - first - victim;
  EXPECT_TRUE(handlers[victim]->calls.empty());
  EXPECT_EQ(handlers[third]->calls, std::vector<int>{ISocketEventHandler::EVENT_READ});
  EXPECT_EQ(selector.count(), 1);
  for (RecordingHandler* h : handlers) delete h;
}

TEST(SocketEventSelector, TickReachesEveryHandler) {
  SocketEventSelector everyTurn(0);
  RecordingHandler a, b;
  a.mask = 0;
  b.mask = 0;
  ASSERT_TRUE(everyTurn.addEventHandler(1000001, &a));
  ASSERT_TRUE(everyTurn.addEventHandler(1000002, &b));
  everyTurn.select(0);
  everyTurn.select(0);
  EXPECT_EQ(a.count(0), 2);
  EXPECT_EQ(b.count(0), 2);

  // A long tick interval: no tick in a short select; a due tick cuts an unlimited wait short.
  SocketEventSelector slow(60000);
  RecordingHandler c;
  c.mask = 0;
  ASSERT_TRUE(slow.addEventHandler(1000003, &c));
  slow.select(0);
  EXPECT_EQ(c.count(0), 0);

  SocketEventSelector periodic(30);
  RecordingHandler d;  // reads on a socket that never gets data
  Socket quietA, quietB;
  ASSERT_TRUE(nettest::tcpPair(&quietA, &quietB));
  ASSERT_TRUE(periodic.addEventHandler(quietA.handle(), &d));
  long long start = Clock::millis();
  periodic.select(-1);  // returns at the tick instead of waiting for ever
  periodic.select(-1);
  EXPECT_LT(Clock::millis() - start, 5000);
  EXPECT_GE(d.count(0), 1);
}

TEST(SocketEventSelector, IdleSelectorStillPacesItsCaller) {
  SocketEventSelector selector(0);
  long long start = Clock::millis();
  selector.select(60);
  EXPECT_GE(Clock::millis() - start, 55);
  RecordingHandler uninterested;
  uninterested.mask = 0;
  ASSERT_TRUE(selector.addEventHandler(1000004, &uninterested));
  start = Clock::millis();
  selector.select(60);
  EXPECT_GE(Clock::millis() - start, 55);
  // No handlers and no limit: must not hang.
  selector.removeEventHandler(1000004);
  selector.select(-1);
}

TEST(SocketEventSelector, NestedSelectDeliversNothing) {
  SocketEventSelector selector(0);
  ReadyPair ready;
  RecordingHandler h;
  int nested = 0;
  h.action = [&](int flags) {
    if (flags != 0 && nested++ == 0) selector.select(0);
  };
  ASSERT_TRUE(selector.addEventHandler(ready.reader.handle(), &h));
  selector.select(1000);
  // One read event; the nested turn neither polled nor ticked, the outer turn ticked once.
  EXPECT_EQ(h.count(ISocketEventHandler::EVENT_READ), 1);
  EXPECT_EQ(h.count(0), 1);
}

TEST(SocketEventSelector, IdleHandlersAreNotAskedAgainEveryTurn) {
  // A turn costs what the ready sockets cost: a handler's wanted events are asked after it was
  // registered, after it ran and after it was touched, not on every turn.
  struct Counting : RecordingHandler {
    int asked = 0;
    int events() override {
      ++asked;
      return mask;
    }
  };
  SocketEventSelector selector(1000000);
  std::vector<Counting> idle(1000);
  for (size_t i = 0; i < idle.size(); ++i) {
    idle[i].mask = 0;
    ASSERT_TRUE(selector.addEventHandler(200000 + static_cast<int>(i), &idle[i]));
  }
  ReadyPair ready;
  Counting busy;
  ASSERT_TRUE(selector.addEventHandler(ready.reader.handle(), &busy));
  for (int turn = 0; turn < 50; ++turn) selector.select(0);
  for (const Counting& h : idle) ASSERT_EQ(h.asked, 1);
  EXPECT_EQ(busy.count(ISocketEventHandler::EVENT_READ), 50);
  EXPECT_EQ(busy.asked, 50);
}

TEST(SocketEventSelector, ATouchedHandlerIsWatchedForWhatItWantsNow) {
  SocketEventSelector selector(1000000);
  ReadyPair ready;
  RecordingHandler h;
  h.mask = 0;
  ASSERT_TRUE(selector.addEventHandler(ready.reader.handle(), &h));
  selector.select(0);
  EXPECT_TRUE(h.calls.empty());
  // Its owner lets it read (outside its own onEvent) and says so.
  h.mask = ISocketEventHandler::EVENT_READ;
  selector.touch(ready.reader.handle());
  selector.select(1000);
  EXPECT_EQ(h.calls, std::vector<int>{ISocketEventHandler::EVENT_READ});
  // And back: it no longer wants anything, so a ready socket does not wake it.
  h.mask = 0;
  selector.touch(ready.reader.handle());
  selector.select(0);
  EXPECT_EQ(h.calls.size(), 1u);
}
