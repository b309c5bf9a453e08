// The NVRAM image's block table: the 96 blocks in file order, each one
// subsystem's global (or a reserved area), and the load and save of the
// controller's retained state through it. The file and the field codec are
// the ground floor's (controller/runtime/nvram.h); the table sits here, on
// top of the controller, because it names the words of every floor.
#pragma once

#include "controller/runtime/fw_types.h"
#include "controller/runtime/nvram.h"

constexpr u32 NV_BLOCK_COUNT = 96;

// One block of the image, for tests and diagnostics.
struct NvBlockInfo {
  u32 number;        // 1-96
  u32 offset;        // bytes from the start of the file
  u32 size;          // bytes
  const char* name;  // the global it holds, or "reserved"
  bool secret;       // a password slot: never shown
};

// Load and save the image in folder: 0, or -1 when the file cannot be used
// (missing, unreadable, too short; for save: not written whole).
int nv_load(const char* folder);
int nv_save(const char* folder);

// The image of the current state, and the state from an image of
// NV_IMAGE_BYTES (the same encoding as the file).
void nv_encode(u8* image);
void nv_decode(const u8* image);

// Block n (1-96), or null.
const NvBlockInfo* nv_block(u32 number);
// Overwrites every password byte of an image (NV_IMAGE_BYTES) with '*' so
// that it can be shown or dumped.
void nv_mask_secrets(u8* image);
