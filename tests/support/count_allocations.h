// Checks that code does not allocate. TVX_COUNT_ALLOCATIONS(fn), written once
// at namespace scope in one source file of an executable, calls fn() for
// every allocation the process makes with new. The thread sanitizer defines
// the global new and delete itself, so there its allocation hook (which sees
// malloc as well) calls fn() instead.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVX_COUNT_ALLOCATIONS_HOOK 1
#endif
#endif

#if TVX_COUNT_ALLOCATIONS_HOOK
#include <sanitizer/allocator_interface.h>
// (The sanitizer takes the pair only with both hooks given.)
#define TVX_COUNT_ALLOCATIONS(fn)                                    \
  namespace {                                                        \
  void tvx_count_allocation(const volatile void*, size_t) { fn(); }  \
  void tvx_count_free(const volatile void*) {}                       \
  const int tvx_count_hooked =                                       \
      __sanitizer_install_malloc_and_free_hooks(tvx_count_allocation, \
                                                tvx_count_free);     \
  }
#else
// The replacement pair allocates with malloc and frees with free. It is kept
// out of line: inlined, GCC would see malloc's memory reach operator delete
// and warn (-Wmismatched-new-delete), not knowing they replace the global
// pair.
#define TVX_COUNT_ALLOCATIONS(fn)                                                     \
  __attribute__((noinline)) void* operator new(std::size_t n) {                      \
    fn();                                                                             \
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;                              \
    throw std::bad_alloc();                                                           \
  }                                                                                   \
  __attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); } \
  __attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
