// Fixed-size block pools over the caller's storage.
//
// A free block's first four bytes link it to the next free block. The link is
// kept as a 1-based block number rather than an address, so that the smallest
// block (4 bytes) can hold it on a 64-bit host too.
#include <cstring>

#include "controller/runtime/os_kernel.h"

// Hands out equal-sized blocks from memory that the caller supplies. os_pool_create takes a
// control record from a chain of spare records and threads the blocks into a free list, which
// os_pool_get and os_pool_put then use as a stack, so the block returned last is handed out first.
// os_pool_init must build the spare chain before the first create.
BlockPool g_os_pools[OS_MAX_POOLS];
BlockPool* g_os_free_pools;

namespace {
u8* block_at(BlockPool* p, u32 number) {  // number is 1-based
  return static_cast<u8*>(p->start) + static_cast<size_t>(number - 1) * p->block_size;
}

u32 number_of(BlockPool* p, void* block) {
  // Zero stands for no block, so an empty free list becomes link 0. With 16-byte blocks, byte
  // offset 32 gives 32 / 16 + 1 = 3.
  if (block == nullptr) return 0;
  return static_cast<u32>((static_cast<u8*>(block) - static_cast<u8*>(p->start)) / p->block_size) + 1;
}

// Copying the bytes avoids an aligned u32 access, since block_size need not be a multiple of 4.
u32 read_link(void* block) {
  u32 v;
  std::memcpy(&v, block, sizeof v);
  return v;
}

void write_link(void* block, u32 v) { std::memcpy(block, &v, sizeof v); }
}  // namespace

void os_pool_init() {
  for (int i = 0; i < OS_MAX_POOLS; ++i) {
    g_os_pools[i] = BlockPool{};
    // While a record is spare, free_list points to the next spare record instead of to a block.
    g_os_pools[i].free_list = (i + 1 < OS_MAX_POOLS) ? &g_os_pools[i + 1] : nullptr;
  }
  g_os_free_pools = &g_os_pools[0];
}

BlockPool* os_pool_create(void* storage, u32 block_count, u32 block_size, u8* err) {
  if (storage == nullptr) {
    *err = OS_MEM_INVALID_ADDR;
    return nullptr;
  }
  if (block_count < 2) {
    *err = OS_MEM_INVALID_BLKS;
    return nullptr;
  }
  if (block_size < 4) {
    *err = OS_MEM_INVALID_SIZE;
    return nullptr;
  }
  BlockPool* p = nullptr;
  {
    OsCritical cs;
    p = g_os_free_pools;
    if (p != nullptr) g_os_free_pools = static_cast<BlockPool*>(p->free_list);
  }
  if (p == nullptr) {
    *err = OS_MEM_INVALID_PART;
    return nullptr;
  }
  p->start = storage;
  p->block_size = block_size;
  p->block_count = block_count;
  // Three blocks get the links 2, 3 and 0. This can run outside the critical section because the
  // record has left the spare chain and no caller has it yet.
  for (u32 n = 1; n <= block_count; ++n) write_link(block_at(p, n), n < block_count ? n + 1 : 0);
  {
    OsCritical cs;
    p->free_list = storage;
    p->free_count = block_count;
  }
  *err = OS_NO_ERR;
  return p;
}

void* os_pool_get(BlockPool* p, u8* err) {
  if (p == nullptr) {
    *err = OS_MEM_INVALID_PMEM;
    return nullptr;
  }
  OsCritical cs;
  if (p->free_count > 0) {
    void* block = p->free_list;
    // The link has to be read before the block is handed out, because its new owner may overwrite
    // it.
    u32 next = read_link(block);
    p->free_list = next ? block_at(p, next) : nullptr;
    --p->free_count;
    *err = OS_NO_ERR;
    return block;
  }
  *err = OS_MEM_NO_FREE_BLKS;
  return nullptr;
}

u8 os_pool_put(BlockPool* p, void* block) {
  if (p == nullptr) return OS_MEM_INVALID_PMEM;
  if (block == nullptr) return OS_MEM_INVALID_PBLK;
  OsCritical cs;
  // The block must be one that this pool handed out; the count only stops returns beyond
  // block_count.
  if (p->free_count >= p->block_count) return OS_MEM_FULL;
  write_link(block, number_of(p, p->free_list));
  p->free_list = block;
  ++p->free_count;
  return OS_NO_ERR;
}

u8 os_pool_query(BlockPool* p, PoolInfo* out) {
  if (p == nullptr) return OS_MEM_INVALID_PMEM;
  if (out == nullptr) return OS_MEM_INVALID_PDATA;
  {
    OsCritical cs;
    out->start = p->start;
    out->free_list = p->free_list;
    out->block_size = p->block_size;
    out->block_count = p->block_count;
    out->free_count = p->free_count;
  }
  out->used_count = out->block_count - out->free_count;
  return OS_NO_ERR;
}
