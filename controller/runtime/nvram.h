// NVRAM image: the controller's retained state in one file, "nvram.bin", in
// the folder nvram/rl270e below the executable's folder. The file is 96
// blocks in a fixed order, 58,549 bytes, no header: each block one global (or
// a reserved area) as fixed-width little-endian fields, whatever the host.
//
// Loading is all or nothing: a file of another size, or one that cannot be
// read whole, is refused and every global keeps its value. Saving writes a
// temporary file beside the image and renames it over the old one, creating
// the folder (owner-only) when it is missing; the file is owner-only too.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 NV_IMAGE_BYTES = 58549;
constexpr u32 NV_BLOCK_COUNT = 96;
constexpr char NV_FILE_NAME[] = "nvram.bin";
constexpr char NV_FOLDER[] = "nvram/rl270e";  // below the executable's folder

// One block of the image, for tests and diagnostics.
struct NvBlockInfo {
  u32 number;        // 1-96
  u32 offset;        // bytes from the start of the file
  u32 size;          // bytes
  const char* name;  // the global it holds, or "reserved"
  bool secret;       // a password slot: never shown
};

// Load and save the image in folder: 0, or -1 when the file cannot be used
// (missing, unreadable, of the wrong size; for save: not written whole).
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
