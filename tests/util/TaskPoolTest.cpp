/*
 * Checks TaskPool: posted tasks run on pool threads and may leave a Completion, which runs only
 * when the owning thread calls dispatch or dispatchOne. pendingCount counts every posted task
 * until dispatch has taken its result, whether or not that task set a Completion. The drain and
 * waitFor helpers poll with a 10 s bound, so a hung pool fails the test instead of blocking it.
 * The cases cover order with one thread, one result per dispatchOne, many threads, cancelPending
 * and what destruction skips.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "util/dist/TaskPool.h"

using gt::util::TaskPool;

namespace {

// Dispatches until nothing is pending, for at most 10 s.
bool drain(TaskPool& pool) {
  // Keeps calling dispatch with 1 ms pauses until pendingCount is 0, or gives up after 10 s and
  // returns false.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.pendingCount() > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    pool.dispatch();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Spins (bounded) until flag is set.
bool waitFor(const std::atomic<bool>& flag) {
  // Also called inside tasks, where it holds a pool thread until the test sets the flag.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

TEST(TaskPoolTest, OneThreadRunsTasksInOrderAndCompletionsOnlyInDispatch) {
  TaskPool pool(1);
  pool.dispatch();  // idle: returns at once
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> finished{0};
  std::vector<int> completed;
  std::atomic<bool> completionOffOwner{false};
  const int kTasks = 40;
  for (int i = 0; i < kTasks; ++i) {
    pool.post([&, i](TaskPool::Completion& done) {
      // With one thread each fetch_add must see 0; any other value means two tasks ran at once.
      if (running.fetch_add(1) != 0) overlapped = true;
      // The pause widens the window in which an overlap would show.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      running.fetch_sub(1);
      ++finished;
      // Every third task leaves nothing behind; it must still count down on dispatch.
      if (i % 3 == 0) return;
      done = [&, i]() {
        if (std::this_thread::get_id() != owner) completionOffOwner = true;
        completed.push_back(i);
      };
    });
  }
  // An empty Task is not queued, so the count stays at 40.
  pool.post(TaskPool::Task());  // ignored
  EXPECT_EQ(pool.pendingCount(), kTasks);

  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // All 40 task bodies have run, but no completion has, because nothing has been dispatched yet.
  while (finished.load() < kTasks && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(finished.load(), kTasks);
  EXPECT_TRUE(completed.empty());  // nothing runs before dispatch
  EXPECT_EQ(pool.pendingCount(), kTasks);
  ASSERT_TRUE(drain(pool));
  EXPECT_FALSE(overlapped.load());
  EXPECT_FALSE(completionOffOwner.load());
  // Multiples of 3 from 0 to 39 make 14 tasks with no completion, so 26 indices are expected, in
  // posting order.
  std::vector<int> expected;
  for (int i = 0; i < kTasks; ++i)
    if (i % 3 != 0) expected.push_back(i);
  EXPECT_EQ(completed, expected);
}

TEST(TaskPoolTest, DispatchOneRunsOneReadyCompletionAtATimeInOrder) {
  TaskPool pool(1);
  EXPECT_FALSE(pool.dispatchOne());  // idle
  std::vector<int> completed;
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i) {
    pool.post([&, i](TaskPool::Completion& done) {
      ++finished;
      if (i == 1) return;  // nothing to run, still one result to take
      done = [&, i]() { completed.push_back(i); };
    });
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (finished.load() < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(finished.load(), 3);
  // Task 0's completion runs; pending goes from 3 to 2.
  EXPECT_TRUE(pool.dispatchOne());
  EXPECT_EQ(completed, std::vector<int>({0}));
  EXPECT_EQ(pool.pendingCount(), 2);
  // Task 1 left no completion, but taking its result still counts as one step: completed is
  // unchanged and pending drops to 1.
  EXPECT_TRUE(pool.dispatchOne());
  EXPECT_EQ(completed, std::vector<int>({0}));
  EXPECT_EQ(pool.pendingCount(), 1);
  EXPECT_TRUE(pool.dispatchOne());
  EXPECT_EQ(completed, std::vector<int>({0, 2}));
  EXPECT_EQ(pool.pendingCount(), 0);
  EXPECT_FALSE(pool.dispatchOne());
}

TEST(TaskPoolTest, ManyThreadsRunEveryTaskOnce) {
  TaskPool pool(4);
  std::atomic<int> runs{0};
  int completions = 0;
  // completions is a plain int because completions run only on the thread that calls drain.
  for (int i = 0; i < 200; ++i) {
    pool.post([&](TaskPool::Completion& done) {
      ++runs;
      done = [&]() { ++completions; };
    });
  }
  ASSERT_TRUE(drain(pool));
  EXPECT_EQ(runs.load(), 200);
  EXPECT_EQ(completions, 200);
}

TEST(TaskPoolTest, CancelPendingDropsOnlyUnstartedTasks) {
  TaskPool pool(1);
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<int> laterRuns{0};
  bool firstCompleted = false;
  // This task holds the pool's only thread until release is set, so the five tasks posted after it
  // stay queued.
  pool.post([&](TaskPool::Completion& done) {
    started = true;
    waitFor(release);
    done = [&]() { firstCompleted = true; };
  });
  ASSERT_TRUE(waitFor(started));
  for (int i = 0; i < 5; ++i) pool.post([&](TaskPool::Completion&) { ++laterRuns; });
  EXPECT_EQ(pool.pendingCount(), 6);
  pool.cancelPending();
  // Only the running task survives the cancel; the five queued ones never run.
  EXPECT_EQ(pool.pendingCount(), 1);
  release = true;
  ASSERT_TRUE(drain(pool));
  EXPECT_TRUE(firstCompleted);
  EXPECT_EQ(laterRuns.load(), 0);
  // The pool keeps working after a cancel.
  pool.post([&](TaskPool::Completion&) { ++laterRuns; });
  ASSERT_TRUE(drain(pool));
  EXPECT_EQ(laterRuns.load(), 1);
}

TEST(TaskPoolTest, DestructionNeverRunsQueuedTasksOrCompletions) {
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> runningFinished{false};
  std::atomic<int> queuedRuns{0};
  std::atomic<int> completionRuns{0};
  std::thread releaser;
  {
    TaskPool pool(1);
    // A finished task whose completion is waiting for a dispatch that never comes.
    pool.post([&](TaskPool::Completion& done) { done = [&]() { ++completionRuns; }; });
    pool.post([&](TaskPool::Completion& done) {
      started = true;
      waitFor(release);
      runningFinished = true;
      done = [&]() { ++completionRuns; };
    });
    ASSERT_TRUE(waitFor(started));
    for (int i = 0; i < 10; ++i) pool.post([&](TaskPool::Completion&) { ++queuedRuns; });
    // The running task ends only after the destructor has begun to wait for it.
    releaser = std::thread([&]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release = true;
    });
  }
  // The thread refers to release, which outlives the pool, and is joined before the checks.
  releaser.join();
  EXPECT_TRUE(runningFinished.load());  // the destructor waited for the running task
  EXPECT_EQ(queuedRuns.load(), 0);
  EXPECT_EQ(completionRuns.load(), 0);
}
