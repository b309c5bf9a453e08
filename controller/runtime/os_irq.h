// The firmware's interrupt flag: 1 = ticks may be taken, 0 = inside a critical
// section. An OsCritical guard writes 0 before and 1 after a multi-word update
// of shared state; sections do not nest, and a tick that arrives at 0 is lost.
//
// A tick is taken by a signal handler on the thread of the running task, so
// the word is read asynchronously on that same thread. Its accesses are
// therefore compiler barriers: ordinary stores of the guarded update can never
// be moved outside the section. The compiler's own atomic builtins do this
// without <atomic>, which most of the word's users do not otherwise need.
#pragma once

#include "controller/runtime/fw_types.h"

class OsIrqWord {
 public:
  constexpr OsIrqWord(u32 v) : value_(v) {}
  OsIrqWord& operator=(u32 v) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&value_, v, __ATOMIC_RELAXED);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    return *this;
  }
  operator u32() const {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    u32 v = __atomic_load_n(&value_, __ATOMIC_RELAXED);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    return v;
  }
  OsIrqWord(const OsIrqWord&) = delete;
  OsIrqWord& operator=(const OsIrqWord&) = delete;

 private:
  u32 value_;
};

extern OsIrqWord g_os_irq_enabled;

// A critical section as a scope: the word is 0 from the guard's construction to
// the end of its block, on every path out of it. Sections do not nest, so a
// guard is never opened inside another one or around a call that opens one.
class OsCritical {
 public:
  OsCritical() { g_os_irq_enabled = 0; }
  ~OsCritical() { g_os_irq_enabled = 1; }
  OsCritical(const OsCritical&) = delete;
  OsCritical& operator=(const OsCritical&) = delete;
};
