// Message queues: rings of pointers over the caller's storage.
#include "controller/runtime/os_kernel.h"

// Passes pointers between tasks through a ring, or straight to a waiting task. Each queue pairs a
// wait object, which holds the waiters, with a QueueRing reached through the object's link.
// Posting stores in the ring only when nobody waits, and os_queue_get blocks only when the ring is
// empty, so messages and waiters do not pile up together. os_queue_init_blocks and
// os_wait_init_objects must both run before a queue is created.
QueueRing g_os_queues[OS_MAX_QUEUES];
QueueRing* g_os_free_queues;

namespace {
QueueRing* ring_of(WaitObject* q) { return static_cast<QueueRing*>(q->link); }

// in is the next slot to write and end lies one past the last slot. in equals out both when the
// ring is empty and when it is full, so callers must test count first.
void append(QueueRing* r, void* message) {
  *r->in++ = message;
  if (r->in == r->end) r->in = r->start;
  ++r->count;
}

void prepend(QueueRing* r, void* message) {
  // out steps back before the write. With four slots and out at slot 0, it moves to end and then
  // to slot 3, so this message is the next one taken.
  if (r->out == r->start) r->out = r->end;
  --r->out;
  *r->out = message;
  ++r->count;
}

void* take(QueueRing* r) {
  void* message = *r->out++;
  if (r->out == r->end) r->out = r->start;
  --r->count;
  return message;
}

void free_queue(WaitObject* q) {
  // The ring must be fetched first, because os_wait_free reuses q->link for its own free list.
  QueueRing* r = ring_of(q);
  r->link = g_os_free_queues;
  g_os_free_queues = r;
  os_wait_free(q);
}

u8 check_queue(WaitObject* q) {
  if (q == nullptr) return OS_ERR_PEVENT_NULL;
  if (q->type != OS_EVENT_TYPE_Q) return OS_ERR_EVENT_TYPE;
  return OS_NO_ERR;
}

u8 post(WaitObject* q, void* message, u8 options) {
  if (q == nullptr) return OS_ERR_PEVENT_NULL;
  // A null message is refused because os_queue_get reads null as nothing delivered.
  if (message == nullptr) return OS_ERR_POST_NULL_PTR;
  if (q->type != OS_EVENT_TYPE_Q) return OS_ERR_EVENT_TYPE;
  {
    OsCritical cs;
    // With a waiter present the message skips the ring and goes into the task block.
    // OS_POST_OPT_FRONT therefore matters only without waiters, and a broadcast that finds nobody
    // waiting stores a single message.
    if (q->wait_group == 0) {
      QueueRing* r = ring_of(q);
      if (r->count >= r->size) return OS_Q_FULL;
      if (options & OS_POST_OPT_FRONT) {
        prepend(r, message);
      } else {
        append(r, message);
      }
      return OS_NO_ERR;
    }
    if (options & OS_POST_OPT_BROADCAST) {
      while (q->wait_group != 0) os_wait_wake_highest(q, message, OS_STAT_Q);
    } else {
      os_wait_wake_highest(q, message, OS_STAT_Q);
    }
  }
  os_reschedule();
  return OS_NO_ERR;
}
}  // namespace

void os_queue_init_blocks() {
  for (int i = 0; i < OS_MAX_QUEUES; ++i) {
    g_os_queues[i] = QueueRing{};
    g_os_queues[i].link = (i + 1 < OS_MAX_QUEUES) ? &g_os_queues[i + 1] : nullptr;
  }
  g_os_free_queues = &g_os_queues[0];
}

WaitObject* os_queue_create(void** storage, u32 entries) {
  if (g_os_int_nesting > 0) return nullptr;
  WaitObject* q = nullptr;
  {
    OsCritical cs;
    q = os_wait_alloc();
  }
  if (q == nullptr) return nullptr;
  QueueRing* r = nullptr;
  {
    OsCritical cs;
    r = g_os_free_queues;
    if (r == nullptr) {
      // The wait object was already taken, so it goes back when no ring is left to pair with it.
      os_wait_free(q);
      return nullptr;
    }
    g_os_free_queues = r->link;
  }
  r->start = storage;
  r->end = storage + entries;
  r->in = storage;
  r->out = storage;
  r->size = entries;
  r->count = 0;
  q->type = OS_EVENT_TYPE_Q;
  q->count = 0;
  q->link = r;
  os_wait_list_init(q);
  return q;
}

void* os_queue_get(WaitObject* q, u32 timeout, u8* err) {
  if (g_os_int_nesting > 0) {
    *err = OS_ERR_PEND_ISR;
    return nullptr;
  }
  if ((*err = check_queue(q)) != OS_NO_ERR) return nullptr;
  {
    OsCritical cs;
    QueueRing* r = ring_of(q);
    if (r->count > 0) {
      *err = OS_NO_ERR;
      return take(r);
    }
    // The status bit and delay are set before the task leaves the ready table;
    // os_wait_wake_highest clears both on delivery.
    g_os_cur_task->status |= OS_STAT_Q;
    g_os_cur_task->delay = timeout;
    os_wait_block_current(q);
  }
  os_reschedule();

  OsCritical cs;
  // Execution gets here once the task runs again. A non-null message was put there by a post;
  // otherwise the task takes itself out of the wait table and reports a timeout.
  void* message = g_os_cur_task->message;
  if (message != nullptr) {
    g_os_cur_task->message = nullptr;
    g_os_cur_task->status = OS_STAT_READY;
    g_os_cur_task->wait_object = nullptr;
    *err = OS_NO_ERR;
    return message;
  }
  os_wait_timeout(q);
  *err = OS_TIMEOUT;
  return nullptr;
}

// Null is returned alike for an empty queue, a null handle and an object of another type.
void* os_queue_try_get(WaitObject* q) {
  if (check_queue(q) != OS_NO_ERR) return nullptr;
  OsCritical cs;
  QueueRing* r = ring_of(q);
  return r->count > 0 ? take(r) : nullptr;
}

u8 os_queue_put(WaitObject* q, void* message) { return post(q, message, 0); }
u8 os_queue_put_front(WaitObject* q, void* message) { return post(q, message, OS_POST_OPT_FRONT); }
u8 os_queue_put_ex(WaitObject* q, void* message, u8 options) { return post(q, message, options); }

u8 os_queue_flush(WaitObject* q) {
  if (u8 e = check_queue(q)) return e;
  {
    OsCritical cs;
    QueueRing* r = ring_of(q);
    // Only the ring's pointers are dropped; whatever the messages point to is left as it is.
    r->in = r->start;
    r->out = r->start;
    r->count = 0;
  }
  return OS_NO_ERR;
}

WaitObject* os_queue_delete(WaitObject* q, u8 option, u8* err) {
  if (g_os_int_nesting > 0) {
    *err = OS_ERR_DEL_ISR;
    return q;
  }
  if ((*err = check_queue(q)) != OS_NO_ERR) return q;
  bool waiting = false;
  {
    OsCritical cs;
    // Noted before the loop below empties wait_group, so that the reschedule at the end still
    // happens.
    waiting = q->wait_group != 0;
    switch (option) {
      case OS_DEL_NO_PEND:
        if (waiting) {
          *err = OS_ERR_TASK_WAITING;
          return q;
        }
        free_queue(q);
        *err = OS_NO_ERR;
        return nullptr;
      case OS_DEL_ALWAYS:
        while (q->wait_group != 0) os_wait_wake_highest(q, nullptr, OS_STAT_Q);
        free_queue(q);
        break;
      default:
        *err = OS_ERR_INVALID_OPT;
        return q;
    }
  }
  if (waiting) os_reschedule();
  *err = OS_NO_ERR;
  return nullptr;
}

u8 os_queue_query(WaitObject* q, QueueInfo* out) {
  if (u8 e = check_queue(q)) return e;
  {
    OsCritical cs;
    QueueRing* r = ring_of(q);
    out->wait_group = q->wait_group;
    for (int i = 0; i < 8; ++i) out->wait_table[i] = q->wait_table[i];
    // The oldest message is shown but stays in the queue.
    out->message = r->count > 0 ? *r->out : nullptr;
    out->count = r->count;
    out->size = r->size;
  }
  return OS_NO_ERR;
}
