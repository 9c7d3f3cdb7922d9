// Semaphore, CriticalSection, LockGuard and AtomicQueue, used from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/lang/AtomicQueue.h"
#include "core/lang/CriticalSection.h"
#include "core/lang/LockGuard.h"
#include "core/lang/Semaphore.h"

using gt::core::AtomicQueue;
using gt::core::CriticalSection;
using gt::core::LockGuard;
using gt::core::Semaphore;

// A fresh Semaphore holds no units, so wait(0) fails at once; a signal count of 0 or below is
// rejected with false.
TEST(SemaphoreTest, CountsUnitsAndRefusesBadSignals) {
  Semaphore sem;
  EXPECT_FALSE(sem.wait(0));
  EXPECT_FALSE(sem.signal(0));
  EXPECT_FALSE(sem.signal(-3));
  EXPECT_FALSE(sem.wait(0));  // the refused signals added nothing

  // signal(3) adds three units, and each successful wait takes one.
  ASSERT_TRUE(sem.signal(3));
  EXPECT_TRUE(sem.wait(0));
  EXPECT_TRUE(sem.wait(0));
  EXPECT_TRUE(sem.wait(0));
  EXPECT_FALSE(sem.wait(0));
  EXPECT_FALSE(sem.wait(15));  // a short bounded wait also gives up

  // Filling up to MAX_COUNT is allowed, and any further unit is refused; drain() drops every held
  // unit, so signalling works again.
  ASSERT_TRUE(sem.signal(Semaphore::MAX_COUNT));
  EXPECT_FALSE(sem.signal(1));  // beyond the maximum: refused whole
  sem.drain();
  EXPECT_FALSE(sem.wait(0));
  EXPECT_TRUE(sem.signal(1));
}

// One signal(4) releases four separate waiters, each taking one unit within its long timeout,
// which leaves no unit behind.
TEST(SemaphoreTest, SignalWakesWaitersOnOtherThreads) {
  Semaphore sem;
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (sem.wait(10000)) ++woke;
    });
  ASSERT_TRUE(sem.signal(4));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 4);
  EXPECT_FALSE(sem.wait(0));
}

// Ownership is per thread and counted: each lock or successful tryLock by the owner needs its own
// unlock, and an unlock when the lock is not held does nothing.
TEST(CriticalSectionTest, RecursiveLocksNeedMatchingUnlocks) {
  CriticalSection cs;
  EXPECT_FALSE(cs.isLocked());
  cs.unlock();  // unmatched: ignored
  EXPECT_FALSE(cs.isLocked());

  cs.lock();
  EXPECT_TRUE(cs.tryLock());  // same thread: recursive
  cs.lock();
  cs.unlock();
  cs.unlock();
  EXPECT_TRUE(cs.isLocked());
  bool otherGot = true;
  // While the lock is held, tryLock from another thread fails instead of blocking.
  std::thread([&] { otherGot = cs.tryLock(); }).join();
  EXPECT_FALSE(otherGot);
  cs.unlock();
  EXPECT_FALSE(cs.isLocked());
  cs.unlock();  // one too many: still ignored, the lock stays usable
  std::thread([&] {
    otherGot = cs.tryLock();
    if (otherGot) cs.unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

// Only the holding thread can release the lock; an unlock from another thread leaves it locked.
TEST(CriticalSectionTest, UnlockFromAThreadThatDoesNotHoldItIsIgnored) {
  CriticalSection cs;
  cs.lock();
  std::thread([&] { cs.unlock(); }).join();
  EXPECT_TRUE(cs.isLocked());
  bool otherGot = true;
  std::thread([&] { otherGot = cs.tryLock(); }).join();
  EXPECT_FALSE(otherGot);
  cs.unlock();
  EXPECT_FALSE(cs.isLocked());
}

TEST(CriticalSectionTest, GuardsSharedDataAcrossThreads) {
  CriticalSection cs;
  long long counter = 0;  // plain on purpose: only the lock keeps it consistent
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // LockGuard takes either a reference or a pointer; the nested guard relocks on the same
        // thread, and both release at scope exit, so counter reaches 4 * 20000 and the lock ends
        // free.
        LockGuard guard(cs);
        LockGuard nested(&cs);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  EXPECT_FALSE(cs.isLocked());
}

// A guard built from a null pointer locks nothing.
TEST(LockGuardTest, HoldsForTheScopeAndToleratesNull) {
  CriticalSection cs;
  {
    LockGuard guard(&cs);
    EXPECT_TRUE(cs.isLocked());
  }
  EXPECT_FALSE(cs.isLocked());
  { LockGuard none(nullptr); }
  EXPECT_FALSE(cs.isLocked());
}

// A failed pop, with or without waiting, leaves the out value as it was; successful pops return
// items in push order.
TEST(AtomicQueueTest, PopTimesOutWhenEmptyAndKeepsPushOrder) {
  AtomicQueue<int> q;
  int value = -1;
  EXPECT_FALSE(q.pop(value, 0));
  EXPECT_FALSE(q.pop(value, 10));
  EXPECT_EQ(value, -1);
  for (int i = 0; i < 5; ++i) q.push(i);
  EXPECT_EQ(q.count(), 5);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(q.pop(value, 0));
    EXPECT_EQ(value, i);
  }
  EXPECT_FALSE(q.pop(value, 0));
}

TEST(AtomicQueueTest, ManyProducersAndConsumersPopEveryItemExactlyOnce) {
  AtomicQueue<int> q;
  const int kProducers = 3, kPerProducer = 3000, kConsumers = 3;
  std::vector<std::vector<int>> got(kConsumers);
  std::atomic<int> popped{0};
  std::vector<std::thread> threads;
  // Consumers start before producers and pop with a short timeout, so they recheck the shared
  // popped count and stop once all 9000 items are taken.
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&, c] {
      int v;
      while (popped.load() < kProducers * kPerProducer) {
        if (q.pop(v, 20)) {
          got[c].push_back(v);
          ++popped;
        }
      }
    });
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) q.push(p * kPerProducer + i);
    });
  for (auto& t : threads) t.join();

  // Sorting every popped value must give 0 to 8999 exactly once each, so no item was lost or
  // delivered twice.
  std::vector<int> all;
  for (auto& g : got) {
    // Items of one producer reach any one consumer in the order they were pushed.
    for (int p = 0; p < kProducers; ++p) {
      int last = -1;
      for (int v : g)
        if (v / kPerProducer == p) {
          EXPECT_GT(v, last);
          last = v;
        }
    }
    all.insert(all.end(), g.begin(), g.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kProducers * kPerProducer));
  for (int i = 0; i < kProducers * kPerProducer; ++i) ASSERT_EQ(all[i], i);
  int v;
  EXPECT_FALSE(q.pop(v, 0));
}
