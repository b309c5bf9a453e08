// Task contexts and their switch; see port_context.h.
#include "controller/runtime/port_context.h"

#include <cfenv>
#include <cstdint>

// The switch is called on one task and returns on another: the sanitizers'
// call stacks of the tasks must not count it as a frame of either.
#if defined(__has_attribute)
#if __has_attribute(disable_sanitizer_instrumentation)
#define TVX_PORT_SWITCH_FRAME __attribute__((disable_sanitizer_instrumentation))
#endif
#endif
#ifndef TVX_PORT_SWITCH_FRAME
#define TVX_PORT_SWITCH_FRAME
#endif

#if TVX_PORT_OWN_SWITCH

// tvx_port_context_swap(save_sp, to_sp): the frame it leaves on a stack, from
// the saved stack pointer up: MXCSR (4 bytes) and the x87 control word (2,
// padded to 8), r15, r14, r13, r12, rbx, rbp, the return address. These are
// all the System V ABI asks a callee to keep; everything else the caller of
// the switch has saved itself, as around any call.
extern "C" void tvx_port_context_swap(void** save_sp, void* to_sp);
asm(R"(
  .pushsection .text
  .p2align 4
  .globl tvx_port_context_swap
  .hidden tvx_port_context_swap
  .type tvx_port_context_swap, @function
tvx_port_context_swap:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size tvx_port_context_swap, .-tvx_port_context_swap
  .popsection
)");

void port_context_prepare(PortContext* c, void* stack, size_t size, void (*entry)()) {
  // The first switch pops a frame built here and returns into entry with the
  // stack aligned as at any call (16 bytes before the return address slot).
  auto top = (reinterpret_cast<uintptr_t>(stack) + size) & ~uintptr_t{15};
  auto* sp = reinterpret_cast<uint64_t*>(top);
  *--sp = 0;  // entry's return address: it never returns; ends a backtrace
  *--sp = reinterpret_cast<uint64_t>(entry);
  for (int i = 0; i < 6; ++i) *--sp = 0;  // rbp (0 ends frame-pointer walks), rbx, r12-r15
  // The default floating-point environment (round to nearest, exceptions
  // masked), not that of the task running when this one is made.
  constexpr uint64_t kMxcsr = 0x1F80, kFpuCw = 0x037F;
  *--sp = kMxcsr | (kFpuCw << 32);
  c->sp = sp;
}

TVX_PORT_SWITCH_FRAME void port_context_swap(PortContext* save, const PortContext* to) {
  tvx_port_context_swap(&save->sp, to->sp);
}

#else

void port_context_prepare(PortContext* c, void* stack, size_t size, void (*entry)()) {
  // The context starts in the default floating-point environment, not in
  // that of the task running when it is made.
  std::fenv_t running;
  std::fegetenv(&running);
  std::fesetenv(FE_DFL_ENV);
  getcontext(&c->uc);
  std::fesetenv(&running);
  c->uc.uc_stack.ss_sp = stack;
  c->uc.uc_stack.ss_size = size;
  c->uc.uc_link = nullptr;
  makecontext(&c->uc, entry, 0);
}

TVX_PORT_SWITCH_FRAME void port_context_swap(PortContext* save, const PortContext* to) {
  swapcontext(&save->uc, &to->uc);
}

#endif
