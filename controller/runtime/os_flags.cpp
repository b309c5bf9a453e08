// Event-flag groups. Waiters are nodes on their own stacks, newest first; a
// change readies every waiter whose condition now holds.
#include "controller/runtime/os_kernel.h"

// Lets tasks wait for bits of a shared 32-bit word to be set or cleared. os_flags_wait tests the
// word and, if unsatisfied, links a node and gives up the processor; os_flags_change edits the
// word, readies the matching waiters and reschedules. The woken task then consumes its flags
// itself. The block, ready and unlink helpers take no guard of their own, so their callers must
// hold an OsCritical section.
FlagGroup g_os_flag_groups[OS_MAX_FLAG_GROUPS];
FlagGroup* g_os_free_flag_groups;

namespace {
u8 check_group(FlagGroup* g) {
  if (g == nullptr) return OS_FLAG_INVALID_PGRP;
  if (g->type != OS_EVENT_TYPE_FLAG) return OS_ERR_EVENT_TYPE;
  return OS_NO_ERR;
}

// Relies on the four wait types being 0 to 3 with OS_FLAG_WAIT_SET_ANY the highest.
bool valid_wait_type(u8 type) { return type <= OS_FLAG_WAIT_SET_ANY; }

// The flags of `group` that satisfy a wait of this type, or 0 when it is not
// satisfied.
u32 satisfied(u32 group_flags, u32 wanted, u8 type) {
  // For flags 0x6 and wanted 0x3, a set-any wait yields 0x2, while a set-all wait yields 0 because
  // bit 0 is missing. The clear types run the same test on the inverted word. An "any" wait for no
  // flags is never satisfied.
  u32 ready;
  switch (type) {
    case OS_FLAG_WAIT_SET_ALL:
      ready = group_flags & wanted;
      return ready == wanted ? (ready ? ready : ~0u) : 0;
    case OS_FLAG_WAIT_SET_ANY:
      return group_flags & wanted;
    case OS_FLAG_WAIT_CLR_ALL:
      ready = ~group_flags & wanted;
      return ready == wanted ? (ready ? ready : ~0u) : 0;
    case OS_FLAG_WAIT_CLR_ANY:
      return ~group_flags & wanted;
    default:
      return 0;
  }
}

// An "all" wait for no flags at all is trivially satisfied but has no flags to
// hand over; satisfied() marks that case with ~0.
u32 ready_flags(u32 s) { return s == ~0u ? 0 : s; }

// Consuming undoes the condition waited for: set waits clear their flags, clear waits set them.
// Taking 0x2 from 0x7 after a set wait leaves 0x5.
void consume(FlagGroup* g, u32 flags, u8 type) {
  if (type == OS_FLAG_WAIT_SET_ALL || type == OS_FLAG_WAIT_SET_ANY) {
    g->flags &= ~flags;
  } else {
    g->flags |= flags;
  }
}

// The waiter list must be empty by now, since first_waiter is reused as the free-list link. The
// unused type makes check_group reject the group until it is handed out again.
void free_group(FlagGroup* g) {
  g->type = OS_EVENT_TYPE_UNUSED;
  g->flags = 0;
  g->first_waiter = g_os_free_flag_groups;
  g_os_free_flag_groups = g;
}
}  // namespace

void os_flags_init_groups() {
  for (int i = 0; i < OS_MAX_FLAG_GROUPS; ++i) {
    g_os_flag_groups[i] = FlagGroup{};
    g_os_flag_groups[i].first_waiter = (i + 1 < OS_MAX_FLAG_GROUPS) ? &g_os_flag_groups[i + 1] : nullptr;
  }
  g_os_free_flag_groups = &g_os_flag_groups[0];
}

FlagGroup* os_flags_create(u32 flags, u8* err) {
  if (g_os_int_nesting > 0) {
    *err = OS_ERR_CREATE_ISR;
    return nullptr;
  }
  OsCritical cs;
  FlagGroup* g = g_os_free_flag_groups;
  if (g == nullptr) {
    *err = OS_FLAG_GRP_DEPLETED;
    return nullptr;
  }
  // The free link must be read before first_waiter is reset to an empty waiter list.
  g_os_free_flag_groups = static_cast<FlagGroup*>(g->first_waiter);
  g->type = OS_EVENT_TYPE_FLAG;
  g->flags = flags;
  g->first_waiter = nullptr;
  *err = OS_NO_ERR;
  return g;
}

void os_flags_block_task(FlagGroup* group, FlagWaiter* node, u32 wanted, u8 wait_type, u32 timeout) {
  TaskBlock* t = g_os_cur_task;
  t->status |= OS_STAT_FLAG;
  // A timeout of 0 means no limit, because os_tick skips tasks whose delay is 0.
  t->delay = timeout;
  t->flag_waiter = node;
  node->wanted = wanted;
  node->wait_type = wait_type;
  node->task = t;
  node->group = group;
  // A null prev marks the head of the list; os_flags_unlink depends on it to know when to move
  // first_waiter.
  node->prev = nullptr;
  node->next = static_cast<FlagWaiter*>(group->first_waiter);
  if (node->next != nullptr) node->next->prev = node;
  group->first_waiter = node;
  os_ready_remove(t);
}

void os_flags_unlink(FlagWaiter* node) {
  if (node->prev == nullptr) {
    node->group->first_waiter = node->next;
  } else {
    node->prev->next = node->next;
  }
  if (node->next != nullptr) node->next->prev = node->prev;
  node->task->flag_waiter = nullptr;
}

u8 os_flags_ready_task(FlagWaiter* node, u32 flags) {
  TaskBlock* t = node->task;
  // Cancels the timeout, so that os_tick cannot ready the task a second time.
  t->delay = 0;
  t->flags_ready = flags;
  t->status &= static_cast<u8>(~OS_STAT_FLAG);
  u8 became_ready = 0;
  // A task that is also suspended has its wait ended but stays out of the ready set: status 0x28
  // becomes 0x08 and the result is 0.
  if (t->status == OS_STAT_READY) {
    os_ready_insert(t);
    became_ready = 1;
  }
  os_flags_unlink(node);
  return became_ready;
}

u32 os_flags_wait(FlagGroup* group, u32 wanted, u8 wait_type, u32 timeout, u8* err) {
  if (g_os_int_nesting > 0) {
    *err = OS_ERR_PEND_ISR;
    return 0;
  }
  if ((*err = check_group(group)) != OS_NO_ERR) return 0;
  bool do_consume = (wait_type & OS_FLAG_CONSUME) != 0;
  // Splits the request: 0x82 is a set-all wait that consumes.
  u8 type = wait_type & static_cast<u8>(~OS_FLAG_CONSUME);
  if (!valid_wait_type(type)) {
    *err = OS_FLAG_ERR_WAIT_TYPE;
    return 0;
  }
  FlagWaiter node;
  {
    OsCritical cs;
    if (u32 s = satisfied(group->flags, wanted, type)) {
      if (do_consume) consume(group, ready_flags(s), type);
      *err = OS_NO_ERR;
      return group->flags;
    }
    // Done in the same section as the test above; a change slipping in between would find no
    // waiter and its wake-up would be lost.
    os_flags_block_task(group, &node, wanted, type, timeout);
  }
  os_reschedule();

  OsCritical cs;
  // os_flags_ready_task clears this bit, so finding it still set means the delay ran out. The node
  // is then still linked and must come out before this stack frame ends.
  if (g_os_cur_task->status & OS_STAT_FLAG) {
    os_flags_unlink(&node);
    g_os_cur_task->status = OS_STAT_READY;
    *err = OS_TIMEOUT;
    return 0;
  }
  // Consumption waits until the task runs again, so one change can ready several consuming waiters
  // for the same flag. The value returned is the word after consumption.
  if (do_consume) consume(group, g_os_cur_task->flags_ready, type);
  u32 flags = group->flags;
  *err = OS_NO_ERR;
  return flags;
}

u32 os_flags_try_wait(FlagGroup* group, u32 wanted, u8 wait_type, u8* err) {
  if ((*err = check_group(group)) != OS_NO_ERR) return 0;
  bool do_consume = (wait_type & OS_FLAG_CONSUME) != 0;
  u8 type = wait_type & static_cast<u8>(~OS_FLAG_CONSUME);
  if (!valid_wait_type(type)) {
    *err = OS_FLAG_ERR_WAIT_TYPE;
    return 0;
  }
  u32 s = 0;
  u32 flags = 0;
  {
    OsCritical cs;
    s = satisfied(group->flags, wanted, type);
    if (s && do_consume) consume(group, ready_flags(s), type);
    // The current flags are returned even when the wait is not satisfied, so the caller has to
    // look at err.
    flags = group->flags;
  }
  *err = s ? OS_NO_ERR : OS_FLAG_ERR_NOT_RDY;
  return flags;
}

u32 os_flags_change(FlagGroup* group, u32 flags, u8 operation, u8* err) {
  if ((*err = check_group(group)) != OS_NO_ERR) return 0;
  if (operation != OS_FLAG_CLR && operation != OS_FLAG_SET) {
    *err = OS_FLAG_INVALID_OPT;
    return 0;
  }
  bool reschedule = false;
  {
    OsCritical cs;
    if (operation == OS_FLAG_SET) {
      group->flags |= flags;
    } else {
      group->flags &= ~flags;
    }
    FlagWaiter* node = static_cast<FlagWaiter*>(group->first_waiter);
    while (node != nullptr) {
      // Saved first because readying the task unlinks the node, and the node's stack frame belongs
      // to that task.
      FlagWaiter* next = node->next;
      if (u32 s = satisfied(group->flags, node->wanted, node->wait_type)) {
        if (os_flags_ready_task(node, ready_flags(s))) reschedule = true;
      }
      node = next;
    }
  }
  if (reschedule) os_reschedule();
  OsCritical cs;
  // Read after the possible switch, so it can differ from what was just written: setting 0x4 for a
  // higher-priority consuming waiter can return 0.
  u32 result = group->flags;
  *err = OS_NO_ERR;
  return result;
}

FlagGroup* os_flags_delete(FlagGroup* group, u8 option, u8* err) {
  if (g_os_int_nesting > 0) {
    *err = OS_ERR_DEL_ISR;
    return group;
  }
  if ((*err = check_group(group)) != OS_NO_ERR) return group;
  bool waiting = false;
  {
    OsCritical cs;
    waiting = group->first_waiter != nullptr;
    switch (option) {
      case OS_DEL_NO_PEND:
        if (waiting) {
          *err = OS_ERR_TASK_WAITING;
          return group;
        }
        free_group(group);
        *err = OS_NO_ERR;
        return nullptr;
      case OS_DEL_ALWAYS:
        // Each call unlinks the head, so the loop ends. Passing 0 flags leaves a consuming waiter
        // nothing to take.
        while (group->first_waiter != nullptr) {
          os_flags_ready_task(static_cast<FlagWaiter*>(group->first_waiter), 0);
        }
        free_group(group);
        break;
      default:
        *err = OS_ERR_INVALID_OPT;
        return group;
    }
  }
  if (waiting) os_reschedule();
  *err = OS_NO_ERR;
  return nullptr;
}

u32 os_flags_query(FlagGroup* group, u8* err) {
  if ((*err = check_group(group)) != OS_NO_ERR) return 0;
  OsCritical cs;
  return group->flags;
}
