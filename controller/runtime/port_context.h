// A task's host context (its registers on a stack of its own) and the switch
// between two contexts in user space, for the kernel port (port.cpp).
//
// On x86-64 the switch is our own: it pushes the callee-saved registers and
// the SSE and x87 control words onto the running stack, stores the stack
// pointer, loads the other one and pops the same. No system call: the signal
// mask is never saved or restored (the port never changes it, see port.cpp),
// which is what swapcontext spends a system call on at every switch.
// Elsewhere the context is a ucontext_t and the switch swapcontext.
#pragma once

#include <cstddef>

// TVX_PORT_UCONTEXT forces the portable form (to test it on x86-64).
#if defined(__x86_64__) && !defined(TVX_PORT_UCONTEXT)
#define TVX_PORT_OWN_SWITCH 1
#else
#include <ucontext.h>
#endif

struct PortContext {
#if TVX_PORT_OWN_SWITCH
  void* sp = nullptr;  // where the switch left the saved registers
#else
  ucontext_t uc{};
#endif
};

// Makes `c` a fresh context on the given stack: the first switch to it calls
// entry(), which must never return.
void port_context_prepare(PortContext* c, void* stack, size_t size, void (*entry)());
// Saves the running context into `save` and resumes `to`; returns when
// something switches back to `save`.
void port_context_swap(PortContext* save, const PortContext* to);
