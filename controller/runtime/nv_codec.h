// The NVRAM image's field codec: every field fixed-width and little-endian,
// whatever the host, and one function serves both directions, so that the
// block table (controller/firmware/nvram_blocks.cpp) names each global once
// for load and save.
#pragma once

#include <type_traits>

#include "controller/runtime/fw_types.h"

// Where a transfer stands in an image; save copies globals into the image,
// load copies the image into the globals.
struct NvCursor {
  u8* image;
  u32 pos;           // bytes from the start of the image
  u32 reserved_pos;  // bytes used of the table's pool of reserved blocks
  bool save;
};

template <class T>
void nv_xfer_int(NvCursor& c, T& v) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  u8* p = c.image + c.pos;
  if (c.save) {
    U u = static_cast<U>(v);
    for (u32 i = 0; i < sizeof(T); ++i) p[i] = static_cast<u8>(u >> (8 * i));
  } else {
    U u = 0;
    for (u32 i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | static_cast<U>(static_cast<U>(p[i]) << (8 * i)));
    v = static_cast<T>(u);
  }
  c.pos += sizeof(T);
}

template <class T>
void nv_xfer_ints(NvCursor& c, T* v, u32 count) {
  for (u32 i = 0; i < count; ++i) nv_xfer_int(c, v[i]);
}

// The transfer of one block: size bytes of the image for data.
using NvXfer = void (*)(NvCursor& c, void* data, u32 size);

// Doubles as their IEEE bit patterns, little-endian.
void nv_xfer_f64s(NvCursor& c, void* data, u32 size);
// Bytes as they are.
void nv_xfer_raw(NvCursor& c, void* data, u32 size);
// Blocks of one field type.
void nv_xfer_bytes(NvCursor& c, void* data, u32 size);
void nv_xfer_u16s(NvCursor& c, void* data, u32 size);
void nv_xfer_i16s(NvCursor& c, void* data, u32 size);
void nv_xfer_u32s(NvCursor& c, void* data, u32 size);
void nv_xfer_i32s(NvCursor& c, void* data, u32 size);
