// Queues, semaphores, event flags and block pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "controller/runtime/os_kernel.h"
#include "tests/support/kernel_harness.h"

namespace {

void idle_forever(void*) {
  for (;;) os_delay(100000);
}

// ---------------------------------------------------------------- pools

TEST(KernelPools, CreateRefusesTooFewBlocksOrTooSmallBlocks) {
  KernelHarness h;
  static u8 storage[64];
  u8 err = 0;
  EXPECT_EQ(os_pool_create(storage, 1, 8, &err), nullptr);
  EXPECT_EQ(err, OS_MEM_INVALID_BLKS);
  EXPECT_EQ(os_pool_create(storage, 4, 3, &err), nullptr);
  EXPECT_EQ(err, OS_MEM_INVALID_SIZE);
  // The count and size are valid here, so the refusal can only come from the null storage.
  EXPECT_EQ(os_pool_create(nullptr, 4, 8, &err), nullptr);
  EXPECT_EQ(err, OS_MEM_INVALID_ADDR);
}

TEST(KernelPools, HandsOutExactlyNBlocksAndRefusesAnOverfullPut) {
  KernelHarness h;
  static u8 storage[5 * 4];
  u8 err = 0;
  BlockPool* p = os_pool_create(storage, 5, 4, &err);  // the smallest block holds its link
  ASSERT_NE(p, nullptr);
  std::vector<void*> got;
  for (int i = 0; i < 5; ++i) {
    void* b = os_pool_get(p, &err);
    ASSERT_EQ(err, OS_NO_ERR);
    got.push_back(b);
  }
  // Five blocks of 4 bytes start at offsets 0, 4, 8, 12 and 16, so the fifth one handed out is
  // storage + 16.
  EXPECT_EQ(got[0], storage) << "blocks are chained in address order";
  EXPECT_EQ(got[4], storage + 16);
  EXPECT_EQ(os_pool_get(p, &err), nullptr);
  EXPECT_EQ(err, OS_MEM_NO_FREE_BLKS);
  PoolInfo info;
  ASSERT_EQ(os_pool_query(p, &info), OS_NO_ERR);
  EXPECT_EQ(info.used_count, 5u);
  for (void* b : got) EXPECT_EQ(os_pool_put(p, b), OS_NO_ERR);
  // All five blocks are back by now, so one more put would make the pool hold more than it was
  // created with.
  EXPECT_EQ(os_pool_put(p, got[0]), OS_MEM_FULL);
  EXPECT_EQ(os_pool_put(p, nullptr), OS_MEM_INVALID_PBLK);
  EXPECT_EQ(os_pool_put(nullptr, got[0]), OS_MEM_INVALID_PMEM);
  EXPECT_EQ(os_pool_query(p, nullptr), OS_MEM_INVALID_PDATA);
  // Last put first out.
  EXPECT_EQ(os_pool_get(p, &err), got[4]);
}

TEST(KernelPools, The256thPoolIsRefused) {
  KernelHarness h;
  // There is one row more than the limit, so the last create has valid storage and fails only for
  // want of a pool record. Each row holds 2 blocks of 4 bytes.
  static u8 storage[OS_MAX_POOLS + 1][8];
  u8 err = 0;
  for (int i = 0; i < OS_MAX_POOLS; ++i) ASSERT_NE(os_pool_create(storage[i], 2, 4, &err), nullptr) << i;
  EXPECT_EQ(os_pool_create(storage[OS_MAX_POOLS], 2, 4, &err), nullptr);
  EXPECT_EQ(err, OS_MEM_INVALID_PART);
}

// ---------------------------------------------------------------- queues

WaitObject* q;
void* q_storage[1024];
std::vector<std::pair<int, void*>> received;
std::vector<u8> codes;

void q_reader(void* arg) {
  // The task argument carries the reader's number by value; the tests pass the same number as its
  // priority.
  int id = int(reinterpret_cast<intptr_t>(arg));
  for (;;) {
    u8 err;
    // A timeout of 0 waits without limit, so only a message or the deletion of the queue ends this
    // call.
    void* m = os_queue_get(q, 0, &err);
    received.emplace_back(id, m);
    // A null message cannot come from a put, which refuses null, so it marks the deletion. Parking
    // here keeps the task from waiting on the freed queue again.
    if (err != OS_NO_ERR || m == nullptr) idle_forever(nullptr);  // the queue is gone
  }
}

TEST(KernelQueues, FullQueueRefusesPutAndPutFront) {
  KernelHarness h;
  q = os_queue_create(q_storage, 2);
  int a, b, c;
  EXPECT_EQ(os_queue_put(q, &a), OS_NO_ERR);
  // Both kinds of put share the two slots: a goes in, b goes in front of it, and the queue is
  // full.
  EXPECT_EQ(os_queue_put_front(q, &b), OS_NO_ERR);
  EXPECT_EQ(os_queue_put(q, &c), OS_Q_FULL);
  EXPECT_EQ(os_queue_put_front(q, &c), OS_Q_FULL);
  // Null is refused because a try_get on an empty queue returns null, and the two could not be
  // told apart.
  EXPECT_EQ(os_queue_put(q, nullptr), OS_ERR_POST_NULL_PTR);
  EXPECT_EQ(os_queue_put(nullptr, &a), OS_ERR_PEVENT_NULL);
  // put_front is read next.
  EXPECT_EQ(os_queue_try_get(q), &b);
  EXPECT_EQ(os_queue_try_get(q), &a);
  EXPECT_EQ(os_queue_try_get(q), nullptr);
}

TEST(KernelQueues, PutHandsTheMessageStraightToTheHighestWaiter) {
  KernelHarness h;
  q = os_queue_create(q_storage, 4);
  os_task_create(q_reader, reinterpret_cast<void*>(intptr_t{20}), KernelHarness::stack(0), 20);
  // A lower number is a higher priority, so this task outranks the one created before it.
  os_task_create(q_reader, reinterpret_cast<void*>(intptr_t{10}), KernelHarness::stack(1), 10);
  h.start();
  // Static variables can be named in a lambda without being captured, and their addresses stay
  // valid while the readers hold them.
  static int m1, m2;
  h.call([] {
    EXPECT_EQ(os_queue_put(q, &m1), OS_NO_ERR);
    QueueInfo info;
    os_queue_query(q, &info);
    // The count is taken in the same call, straight after the put, so a message stored in the ring
    // would show up as 1.
    codes.push_back(static_cast<u8>(info.count));
  });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], std::make_pair(10, static_cast<void*>(&m1)));
  EXPECT_EQ(codes[0], 0) << "the ring stays empty";
  h.call([] { os_queue_put(q, &m2); });
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].first, 10) << "10 is waiting again and is still the highest";
}

TEST(KernelQueues, BroadcastAndDeleteOptions) {
  KernelHarness h;
  q = os_queue_create(q_storage, 4);
  os_task_create(q_reader, reinterpret_cast<void*>(intptr_t{20}), KernelHarness::stack(0), 20);
  os_task_create(q_reader, reinterpret_cast<void*>(intptr_t{10}), KernelHarness::stack(1), 10);
  h.start();
  static int m;
  // A broadcast gives the same message to both waiters, so one put adds two entries to received.
  h.call([] { os_queue_put_ex(q, &m, OS_POST_OPT_BROADCAST); });
  EXPECT_EQ(received.size(), 2u);
  h.call([] {
    u8 err;
    // Option 0 deletes only when no task waits, and option 1 deletes regardless. The result is the
    // queue itself when it still exists and null once it is gone.
    EXPECT_EQ(os_queue_delete(q, 0, &err), q);
    EXPECT_EQ(err, OS_ERR_TASK_WAITING);
    EXPECT_EQ(os_queue_delete(q, 7, &err), q);
    EXPECT_EQ(err, OS_ERR_INVALID_OPT);
    EXPECT_EQ(os_queue_delete(q, 1, &err), nullptr);
    EXPECT_EQ(err, OS_NO_ERR);
  });
  // Both waiters were readied with no message.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[2].second, nullptr);
  EXPECT_EQ(received[3].second, nullptr);
}

TEST(KernelQueues, GetTimesOutAndTheThirdQueueIsRefused) {
  KernelHarness h;
  static void* storage2[4];
  static void* storage3[4];
  q = os_queue_create(q_storage, 4);
  // This second queue takes the last queue record, so the third create fails although its storage
  // is valid.
  ASSERT_NE(os_queue_create(storage2, 4), nullptr);
  EXPECT_EQ(os_queue_create(storage3, 4), nullptr);
  // The start value 0xFF shows that the code was really written by the timed-out call.
  static u8 code = 0xFF;
  static u32 at = 0;
  os_task_create(
      [](void*) {
        os_queue_get(q, 4, &code);
        at = g_os_ticks;
        idle_forever(nullptr);
      },
      nullptr, KernelHarness::stack(0), 10);
  h.start();
  h.tick(4);
  EXPECT_EQ(code, OS_TIMEOUT);
  EXPECT_EQ(at, 4u);
  QueueInfo info;
  os_queue_query(q, &info);
  // A timeout must also take the task out of the queue's wait set, or a later put could pick a
  // task that no longer waits.
  EXPECT_EQ(info.wait_group, 0);
}

// ---------------------------------------------------------------- semaphores

WaitObject* s;
// Both start at values that mean "not returned yet": 0xFF for the code and 0 for the tick.
u8 take_code = 0xFF;
u32 take_tick;

TEST(KernelSemaphores, TakeWithTimeoutFiveTimesOutOnTheFifthTick) {
  KernelHarness h;
  s = os_sem_create(0);
  os_task_create(
      [](void*) {
        os_sem_take(s, 5, &take_code);
        take_tick = g_os_ticks;
        idle_forever(nullptr);
      },
      nullptr, KernelHarness::stack(0), 10);
  h.start();
  // The wait starts at tick 0, so four ticks leave one to go and the fifth ends it.
  h.tick(4);
  EXPECT_EQ(take_tick, 0u) << "still waiting";
  h.tick();
  EXPECT_EQ(take_code, OS_TIMEOUT);
  EXPECT_EQ(take_tick, 5u);
  SemInfo info;
  os_sem_query(s, &info);
  EXPECT_EQ(info.wait_group, 0);
  for (u8 row : info.wait_table) EXPECT_EQ(row, 0);
}

TEST(KernelSemaphores, GiveAtTheLimitIsRefusedAndCountKept) {
  KernelHarness h;
  s = os_sem_create(65535);
  EXPECT_EQ(os_sem_give(s), OS_SEM_OVF);
  SemInfo info;
  os_sem_query(s, &info);
  EXPECT_EQ(info.count, 65535u);
  // The result is the count before the take. The take leaves 65534, which is why the next give has
  // room again.
  EXPECT_EQ(os_sem_try_take(s), 65535);
  EXPECT_EQ(os_sem_give(s), OS_NO_ERR);
  int not_a_sem[8] = {};
  (void)not_a_sem;
}

TEST(KernelSemaphores, GiveWakesTheHighestWaiterAndDeleteAlwaysReadiesAll) {
  KernelHarness h;
  s = os_sem_create(0);
  static std::vector<int> woke;
  auto taker = [](void* arg) {
    for (;;) {
      u8 err;
      os_sem_take(s, 0, &err);
      // Waiter and code share one number: 12000 is task 12 with code 0, and a failed take adds its
      // error code to the 12000.
      woke.push_back(int(reinterpret_cast<intptr_t>(arg)) * 1000 + err);
      if (err != OS_NO_ERR || s == nullptr) idle_forever(nullptr);
    }
  };
  os_task_create(taker, reinterpret_cast<void*>(intptr_t{30}), KernelHarness::stack(0), 30);
  os_task_create(taker, reinterpret_cast<void*>(intptr_t{12}), KernelHarness::stack(1), 12);
  h.start();
  h.call([] { os_sem_give(s); });
  EXPECT_EQ(woke, (std::vector<int>{12000}));
  h.call([] {
    u8 err;
    EXPECT_EQ(os_sem_delete(s, 0, &err), s);
    EXPECT_EQ(err, OS_ERR_TASK_WAITING);
    EXPECT_EQ(os_sem_delete(s, 1, &err), nullptr);
  });
  // Both waiters are readied (as given, code 0); their next take meets the
  // freed record and fails.
  EXPECT_EQ(std::count(woke.begin(), woke.end(), 12000), 2);
  EXPECT_EQ(std::count(woke.begin(), woke.end(), 30000), 1);
}

TEST(KernelSemaphores, TheEleventhWaitObjectIsRefused) {
  KernelHarness h;
  for (int i = 0; i < OS_MAX_WAITS; ++i) ASSERT_NE(os_sem_create(1), nullptr) << i;
  EXPECT_EQ(os_sem_create(1), nullptr);
  EXPECT_EQ(os_queue_create(q_storage, 4), nullptr) << "a queue needs a wait object too";
}

// ---------------------------------------------------------------- event flags

FlagGroup* g;
std::vector<std::pair<int, u32>> flag_wakes;

TEST(KernelFlags, AllSetWithConsumeClearsExactlyTheWantedFlags) {
  KernelHarness h;
  u8 err;
  g = os_flags_create(0xF0F0, &err);
  ASSERT_EQ(err, OS_NO_ERR);
  // The result is the group after consuming: 0xF0F0 without 0x00F0 leaves 0xF000.
  u32 f = os_flags_try_wait(g, 0x00F0, OS_FLAG_WAIT_SET_ALL | OS_FLAG_CONSUME, &err);
  EXPECT_EQ(err, OS_NO_ERR);
  EXPECT_EQ(f, 0xF000u);
  // None of the low four flags is set in 0xF000, so even a wait for any one of them is not ready.
  os_flags_try_wait(g, 0x000F, OS_FLAG_WAIT_SET_ANY, &err);
  EXPECT_EQ(err, OS_FLAG_ERR_NOT_RDY);
  os_flags_try_wait(g, 0x000F, 7, &err);
  EXPECT_EQ(err, OS_FLAG_ERR_WAIT_TYPE);
  os_flags_change(g, 1, 9, &err);
  EXPECT_EQ(err, OS_FLAG_INVALID_OPT);
}

TEST(KernelFlags, ChangeReadiesEverySatisfiedWaiterNewestFirst) {
  KernelHarness h;
  u8 err;
  g = os_flags_create(0, &err);
  struct W {
    u32 wanted;
    u8 type;
  };
  // Setting 0x3 satisfies waiter 0 (both bits), waiter 1 (bit 0) and waiter 3 (bit 1), while
  // waiter 2 needs bit 2.
  static const W kWaiters[4] = {
      {0x3, OS_FLAG_WAIT_SET_ALL}, {0x1, OS_FLAG_WAIT_SET_ANY}, {0x4, OS_FLAG_WAIT_SET_ALL}, {0x2, OS_FLAG_WAIT_SET_ANY}};
  auto waiter = [](void* arg) {
    int i = int(reinterpret_cast<intptr_t>(arg));
    u8 e;
    os_flags_wait(g, kWaiters[i].wanted, kWaiters[i].type, 0, &e);
    // flags_ready holds just the wanted flags that ended the wait, so waiter 1 records 0x1
    // although the group holds 0x3.
    flag_wakes.emplace_back(i, g_os_cur_task->flags_ready);
    idle_forever(nullptr);
  };
  // Creation order 0..3 at priorities 40..43; they wait in that order, so the
  // list runs 3, 2, 1, 0.
  for (int i = 0; i < 4; ++i) os_task_create(waiter, reinterpret_cast<void*>(intptr_t{i}), KernelHarness::stack(i), 40 + i);
  h.start();
  h.call([] {
    u8 e;
    EXPECT_EQ(os_flags_change(g, 0x3, OS_FLAG_SET, &e), 0x3u);
  });
  // Waiters 3, 1 and 0 are satisfied (2 wants bit 2); they run by priority.
  ASSERT_EQ(flag_wakes.size(), 3u);
  EXPECT_EQ(flag_wakes[0], std::make_pair(0, 0x3u));
  EXPECT_EQ(flag_wakes[1], std::make_pair(1, 0x1u));
  EXPECT_EQ(flag_wakes[2], std::make_pair(3, 0x2u));
  // Waiters 3, 1 and 0 must be unlinked from both ends and the middle of the list, which leaves
  // waiter 2 (priority 40 + 2) as its only node.
  auto* node = static_cast<FlagWaiter*>(g->first_waiter);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->task->prio, 42);
  EXPECT_EQ(node->next, nullptr);
}

TEST(KernelFlags, WaitTimesOutAndDeleteOptions) {
  KernelHarness h;
  u8 err;
  g = os_flags_create(0, &err);
  static std::vector<u8> codes;
  os_task_create(
      [](void*) {
        u8 code;
        os_flags_wait(g, 1, OS_FLAG_WAIT_SET_ALL, 3, &code);
        codes.push_back(code);
        // The second wait has no timeout and flag 0 is never set, so only the delete can end it.
        os_flags_wait(g, 1, OS_FLAG_WAIT_SET_ALL, 0, &code);
        codes.push_back(code);
        idle_forever(nullptr);
      },
      nullptr, KernelHarness::stack(0), 10);
  h.start();
  h.tick(2);
  EXPECT_TRUE(codes.empty());
  h.tick(1);
  EXPECT_EQ(codes, std::vector<u8>{OS_TIMEOUT});
  h.call([] {
    u8 e;
    EXPECT_EQ(os_flags_delete(g, 0, &e), g);
    EXPECT_EQ(e, OS_ERR_TASK_WAITING);
    EXPECT_EQ(os_flags_delete(g, 5, &e), g);
    EXPECT_EQ(e, OS_ERR_INVALID_OPT);
    EXPECT_EQ(os_flags_delete(g, 1, &e), nullptr);
  });
  // The waiter gets the no-error code from a delete, so that code alone does not prove its flags
  // were set.
  EXPECT_EQ(codes, (std::vector<u8>{OS_TIMEOUT, OS_NO_ERR})) << "readied by the delete";
}

TEST(KernelFlags, TheEleventhGroupIsRefused) {
  KernelHarness h;
  u8 err;
  for (int i = 0; i < OS_MAX_FLAG_GROUPS; ++i) ASSERT_NE(os_flags_create(0, &err), nullptr);
  EXPECT_EQ(os_flags_create(0, &err), nullptr);
  EXPECT_EQ(err, OS_FLAG_GRP_DEPLETED);
  // A null group yields 0, which is also a valid flag value, so the caller has to look at err.
  EXPECT_EQ(os_flags_query(nullptr, &err), 0u);
  EXPECT_EQ(err, OS_FLAG_INVALID_PGRP);
}

}  // namespace
