// NVRAM image: the controller's retained state in one file, "nvram.bin", in
// the folder nvram/rl270e below the executable's folder. The file is 96
// blocks in a fixed order, 58,549 bytes, no header: each block one global (or
// a reserved area) as fixed-width little-endian fields, whatever the host.
// This floor keeps the file and the field codec (nv_codec.h); the block table
// that names every subsystem's global, and the load and save of the state
// through it, sit on the firmware floor (controller/firmware/nvram_blocks.h).
//
// Loading reads the 96 blocks from the start of the file; bytes after them
// (a copy tool's padding, another build's tail) are ignored and the next save
// writes the proper size. A file that is short, cannot be read whole or is no
// file at all (a link, folder, pipe or device: never followed or waited on)
// is refused whole: every global keeps its value, and start-up
// moves it aside (nv_keep_refused) so that the next save cannot overwrite the
// retained data it may still hold. Saving writes a temporary file beside the
// image and renames it over the old one, creating the folder (owner-only)
// when it is missing; the file is owner-only too. Loading first removes the
// temporary copies that saves cut short by a crash left in the folder.
#pragma once

#include "controller/runtime/fw_types.h"

constexpr u32 NV_IMAGE_BYTES = 58549;
constexpr char NV_FILE_NAME[] = "nvram.bin";
constexpr char NV_FOLDER[] = "nvram/rl270e";  // below the executable's folder

// What the last load (nv_read_image) found, for start-up's log and alarm.
enum NvLoadResult : u32 {
  NV_LOAD_NOT_TRIED = 0,  // no folder given
  NV_LOAD_OK = 1,         // the blocks were loaded from the start of the file
  NV_LOAD_MISSING = 2,    // nothing at the image's name (a first start)
  NV_LOAD_REFUSED = 3,    // something there that is not a usable image
};
struct NvLoadReport {
  u32 result;    // NV_LOAD_*
  bool regular;  // what was found is a regular file (else a folder or another kind)
  i64 size;      // its size in bytes; -1 when unknown
};
extern NvLoadReport g_nv_load_report;

// Suffix of the names a refused image is kept under: "nvram.bin.refused-<n>".
constexpr char NV_REFUSED_SUFFIX[] = ".refused-";
constexpr u32 NV_REFUSED_MAX = 9999;  // highest n tried
// Moves whatever stands at the image's name in folder to
// "nvram.bin.refused-<n>" with the lowest n not taken; an earlier kept file
// is never replaced. *number receives n. False when it could not be moved
// (every name taken, or the folder not writable): the caller must then not
// save over it.
bool nv_keep_refused(const char* folder, u32* number);

// The file of folder into an image of NV_IMAGE_BYTES, handed to decode when
// it was read whole (and wiped after): 0, or -1 when the file cannot be used
// (missing, unreadable, too short). g_nv_load_report says what was found.
int nv_read_image(const char* folder, void (*decode)(const u8* image));
// An image filled by encode, written whole in place of the file of folder:
// 0, or -1 when it was not written whole.
int nv_write_image(const char* folder, void (*encode)(u8* image));
