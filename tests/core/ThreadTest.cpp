// Thread: start and finish hand-shakes, the stop protocol, re-running a stopped thread and the
// report of an exception that escapes a task.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "core/lang/Assert.h"
#include "core/lang/Environment.h"
#include "core/lang/OutOfRangeException.h"
#include "core/lang/Thread.h"
#include "core/util/Clock.h"

using gt::core::Clock;
using gt::core::Thread;

namespace {

// Polls cond for up to ms milliseconds.
template <class F>
bool waitFor(F cond, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    if (cond()) return true;
    Clock::sleep(1);
  }
  return cond();
}

}  // namespace

TEST(ThreadTest, RunReturnsOnceRunningAndStopEndsALoopingTask) {
  Thread thread;
  EXPECT_EQ(thread.getState(), Thread::State::STOPPED);
  std::atomic<bool> sawRunning{false};
  std::atomic<int> turns{0};
  std::atomic<bool> left{false};
  ASSERT_TRUE(thread.run([&] {
    sawRunning = thread.getState() == Thread::State::RUNNING;
    while (thread.getState() == Thread::State::RUNNING) {
      ++turns;
      Clock::sleep(1);
    }
    left = true;
  }));
  // The worker set RUNNING before run returned, so the state cannot read STOPPED here.
  EXPECT_NE(thread.getState(), Thread::State::STOPPED);
  ASSERT_TRUE(waitFor([&] { return turns.load() > 0; }));
  thread.stop(-1);
  EXPECT_EQ(thread.getState(), Thread::State::STOPPED);
  EXPECT_TRUE(sawRunning);
  EXPECT_TRUE(left);
}

TEST(ThreadTest, RunOnARunningThreadFailsAndLeavesTheTaskAlone) {
  Thread thread;
  std::atomic<int> first{0};
  std::atomic<bool> secondRan{false};
  ASSERT_TRUE(thread.run([&] {
    while (thread.getState() == Thread::State::RUNNING) {
      ++first;
      Clock::sleep(1);
    }
  }));
  EXPECT_FALSE(thread.run([&] { secondRan = true; }));
  const int before = first.load();
  ASSERT_TRUE(waitFor([&] { return first.load() > before; }));
  thread.stop(-1);
  EXPECT_FALSE(secondRan);
}

TEST(ThreadTest, StopWithZeroTimeoutOnADeafTaskLeavesItStopping) {
  Thread thread;
  std::atomic<bool> release{false};
  ASSERT_TRUE(thread.run([&] {
    while (!release) Clock::sleep(1);
  }));
  thread.stop(0);
  EXPECT_EQ(thread.getState(), Thread::State::STOPPING);
  // A second request while stopping waits like the first.
  thread.stop(20);
  EXPECT_EQ(thread.getState(), Thread::State::STOPPING);
  release = true;
  thread.stop(-1);
  EXPECT_EQ(thread.getState(), Thread::State::STOPPED);
}

// A task that ends by itself leaves its finish signal behind; the next run must not let that
// stale signal make stop() return while the new task still runs.
TEST(ThreadTest, RerunAfterATaskEndedByItselfStillWaitsForTheNewTask) {
  Thread thread;
  std::atomic<int> runs{0};
  ASSERT_TRUE(thread.run([&] { ++runs; }));
  ASSERT_TRUE(waitFor([&] { return thread.getState() == Thread::State::STOPPED; }));
  EXPECT_EQ(runs.load(), 1);

  std::atomic<bool> finished{false};
  ASSERT_TRUE(thread.run([&] {
    while (thread.getState() == Thread::State::RUNNING) Clock::sleep(1);
    Clock::sleep(30);
    finished = true;
  }));
  thread.stop(-1);
  EXPECT_TRUE(finished);
  EXPECT_EQ(thread.getState(), Thread::State::STOPPED);
}

TEST(ThreadTest, RepeatedRunAndStopCycles) {
  Thread thread;
  std::atomic<int> ended{0};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(thread.run([&] {
      while (thread.getState() == Thread::State::RUNNING) Clock::sleep(0);
      ++ended;
    }));
    thread.stop(-1);
    ASSERT_EQ(thread.getState(), Thread::State::STOPPED);
  }
  EXPECT_EQ(ended.load(), 20);
}

TEST(ThreadTest, DestructorStopsTheTaskAndReleasesIt) {
  std::atomic<bool> left{false};
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  {
    Thread thread;
    ASSERT_TRUE(thread.run([&, owned] {
      while (thread.getState() == Thread::State::RUNNING) Clock::sleep(1);
      left = true;
    }));
    owned.reset();
  }
  EXPECT_TRUE(left);
  // The task (and what it captured) is destroyed once it has returned.
  EXPECT_TRUE(watch.expired());
}

// ---- exceptions escaping a task (each case ends a child process) ----

namespace {

void printReport(const char* report, const char* file, int line) {
  std::fprintf(stderr, "REPORT<%s> FILE<%s> LINE<%d>\n", report, file, line);
  std::fflush(stderr);
}

void runThrowing(const std::function<void()>& thrower) {
  gt::core::Assert::setHandler(&printReport);
  Thread thread;
  thread.run(thrower);
  thread.stop(-1);
  // Not reached: the escaped exception ends the process.
  std::_Exit(3);
}

}  // namespace

TEST(ThreadDeathTest, EscapedExceptionIsReportedAndEndsTheProcessWithMinusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string expected;
  };
  const Case cases[] = {
      {"library exception", [] { throw gt::core::OutOfRangeException(9, 3); },
       "REPORT<线程未捕获异常: \\[GT Exception: [^]]*\\] OutOfRangeException\\. Index 9 out of "
       "range \\[0, 3\\)>"},
      {"integer", [] { throw -42; }, "REPORT<线程未捕获异常: -42>"},
      {"byte text", [] { throw "断开 lost"; }, "REPORT<线程未捕获异常: 断开 lost>"},
      {"anything else", [] { throw 2.5; }, "REPORT<线程未捕获异常: 未知异常>"},
  };
  std::string file;
  for (char ch : gt::core::Environment::getProgramFile().toStdString()) {
    if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) file += '\\';
    file += ch;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(runThrowing(c.thrower), ::testing::ExitedWithCode(255),
                c.expected + " FILE<" + file + "> LINE<-1>");
  }
}
