// Flash file system. The controller's four flash partitions are host folders
// under <base>/nflash/<model>/ (sys, user, user1, user2); each controller file
// is one host file in its partition's folder. A controller name is either the
// 8 + 3 short form, blank-padded and without a dot ("plc     ldx" is the host
// file plc.ldx), or a host name used as it stands ("BitPara1.txt").
//
// A partition holds regular files only: a symbolic link (or a folder, pipe
// or device) under a controller name is neither listed nor opened, never
// followed, and counts as a missing file. The folders from the base folder
// down to a partition's are real folders too: a partition whose folder (or
// nflash/, or the model's folder) is a link is not mounted (nothing is
// created, cleaned or opened through it; fs_partition_mounted says so).
//
// Names never leave their partition folder: a name with a path separator, a
// drive or absolute form, "..", a leading '.', or a control character is
// refused like a missing file. Every result is reported by value only (null,
// false, 0 or -1); nothing is raised or printed. A handle is a host stream,
// and whoever opens a file closes it. Beyond its folders the layer keeps only
// the sorted listings that enumeration walks (one per partition and
// extension), dropped whenever a file of that partition is created, deleted,
// renamed, copied or formatted away. Calls into the host run inside the
// port's host-call guard.
#pragma once

#include <atomic>
#include <cstdio>

#include "controller/runtime/fw_types.h"

// ---- partitions
constexpr i32 FS_PART_SYS = 0;    // fonts, logo, ladder, language files, parameter sets
constexpr i32 FS_PART_USER = 1;   // NC programs
constexpr i32 FS_PART_USER1 = 2;  // parameter backups
constexpr i32 FS_PART_USER2 = 3;  // no file of the firmware's own
constexpr u32 FS_PART_COUNT = 4;

// ---- open modes (all binary)
constexpr u32 FS_MODE_READ = 1;            // "rb": an existing file
constexpr u32 FS_MODE_WRITE = 2;           // "wb": truncating
constexpr u32 FS_MODE_UPDATE = 3;          // "rb+": an existing file
constexpr u32 FS_MODE_CREATE = 18;         // "wb+" (16 and 17 too): create or truncate
constexpr u32 FS_MODE_APPEND = 32;         // "ab" (33 too)
constexpr u32 FS_MODE_APPEND_UPDATE = 48;  // "ab+"

constexpr u32 FS_PATH_MAX = 1024;          // bytes of a host path with its terminator
constexpr u32 FS_SHORT_NAME_BYTES = 12;    // 11-character short name and its terminator
constexpr u32 FS_SIZE_UNKNOWN = 0xFFFFFFFF;  // size of a missing file or one past 4 GiB
constexpr u32 FS_BLOCK_COUNT = 1024;       // the fixed size figure of every partition

using FsHandle = std::FILE*;  // null means failure

extern char g_fs_root[FS_PATH_MAX];                     // the flash root folder
extern char g_fs_part_dirs[FS_PART_COUNT][FS_PATH_MAX];  // each partition's folder, ending in '/'

// ---- set-up
// The folder that stands for the executable's folder: nflash/ lives under it.
// Null or "" goes back to the executable's own folder. Before fs_mount.
void fs_set_base_folder(const char* folder);
// The base folder in use (with no trailing '/'), or "" when unknown.
const char* fs_base_folder();
// True while a base folder is set (even one that does not fit).
bool fs_base_folder_set();
// g_fs_root = "/nflash/" + model name ("unknown" when null or not a plain
// folder name). Before fs_mount.
void fs_set_root_name(const char* name);
// Makes the root absolute under the base folder and creates it and the four
// partition folders. Returns 1.
u32 fs_mount();
// Creates one partition's folder under the root and records it, and removes
// the temporary files that interrupted replacing writes left in it. Returns 1.
u32 fs_mount_partition(i32 partition);
// True when the partition's folder was mounted; false for a bad index or a
// folder that could not be made or is reached through a link.
bool fs_partition_mounted(i32 partition);

// ---- files by partition and name (a bad partition index fails like a missing file)
FsHandle fs_open(i32 partition, const char* name, u32 mode);
u32 fs_delete(i32 partition, const char* name);  // non-zero when deleted
// Fails when the new name exists: an existing file is never replaced.
bool fs_rename(i32 partition, const char* old_name, const char* new_name);
// Copies a file, overwriting an existing target.
bool fs_copy(const char* name, const char* new_name, i32 partition, i32 new_partition);
bool fs_exists(i32 partition, const char* name);
// True when the file exists; *size = its length, FS_SIZE_UNKNOWN when missing
// or too long for 32 bits. size may be null.
bool fs_file_size(i32 partition, const char* name, u32* size);
u32 fs_format(i32 partition);  // deletes every file and sub-folder inside; 1
u32 fs_block_count(i32 partition);  // 1024, 0 for a bad index
// 1024 / 1024 / 0 whatever the folder holds; any pointer may be null.
bool fs_capacity(i32 partition, u32* total, u32* free, u32* used);
bool fs_query_attr(const char* name, u8* attr);  // no attributes are kept: *attr = 0, false
// Enumeration. *iterator starts at 0 and is passed back unchanged; out_name
// receives the 11-character short name (FS_SHORT_NAME_BYTES). Files are taken
// in the byte order of their host names; sub-folders, hidden files and host
// names the short form refuses (one beginning with '0') are skipped. False
// when no file is left. Iterator
// 0 lists the folder; later calls read that listing, so a walk sees the folder
// as it was at its start unless the firmware changed a file of the partition.
bool fs_next_file(i32 partition, u32* iterator, char* out_name);
// The same over the files with an extension, e.g. "CNC" or ".CNC" (exact case).
bool fs_next_file_ext(i32 partition, u32* iterator, const char* extension, char* out_name);
// The next file of the partition and the size of the host file found; true
// only when both were found.
bool fs_next_file_with_size(i32 partition, u32* iterator, char* out_name, u32* out_size);
void fs_list_files(i32 partition);  // diagnostic listing on standard output
// Folder listings taken by enumeration since the process started (for tests).
u32 fs_listings_taken();

// ---- test seam
// Each bit makes the next call of its kind fail once (the bit is then
// cleared), as a full or failing flash would: nothing is written, committed
// or renamed. Nothing in the shipped system sets it; a read-only folder
// cannot stand in for it because tests may run as root.
constexpr u32 FS_TEST_FAIL_WRITE = 1;    // the next fs_write
constexpr u32 FS_TEST_FAIL_COMMIT = 2;   // the next fs_replace_commit (the target stays as it was)
constexpr u32 FS_TEST_FAIL_RENAME = 4;   // the next fs_rename
constexpr u32 FS_TEST_FAIL_READ = 8;     // the next fs_open for reading (a file the process may not read)
extern std::atomic<u32> g_fs_test_fail;

// ---- open files
u32 fs_read(FsHandle file, void* buffer, u32 n);  // bytes read
u32 fs_read_n(FsHandle file, void* buffer, u32 n);
bool fs_write(FsHandle file, const void* buffer, u32 n);  // true when all n were written
u32 fs_write_n(FsHandle file, const void* buffer, u32 n);  // n when all were written, else 0
// Reads one line into buffer (capacity bytes, terminator included) and returns
// its length. A line ends after CR LF, a lone LF or a lone CR, which stay in
// the buffer and are counted; a NUL byte ends it uncounted. A line that does
// not fit comes back in pieces of capacity - 1 bytes. 0 at the end of the file,
// for a null handle, or a capacity below 2.
u32 fs_read_line(FsHandle file, char* buffer, u32 capacity);
// The same with at most max bytes; the buffer holds max + 1.
u32 fs_read_line_max(FsHandle file, char* buffer, u32 max);
i32 fs_seek(FsHandle file, i32 offset);  // offset from the start, -1 on failure
u32 fs_tell(FsHandle file);  // 0 for a null handle or an error
u32 fs_file_length(FsHandle file);  // bytes; 0 when it cannot be found
bool fs_close(FsHandle file);
// Closes *file and sets it to null; false when file is null or the close failed.
bool fs_close_clear(FsHandle* file);

// ---- replacing write
// The new contents go to a temporary file beside the target, which is renamed
// over the target only after everything was written and synced, so a crash
// mid-write never leaves a torn file. The temporary file is hidden and named
// "." + target + FS_TEMP_MARKER + FS_TEMP_RANDOM letters and digits; a crash
// leaves it behind, and start-up removes such names (fs_mount_partition,
// fs_remove_temps), never any other file.
constexpr char FS_TEMP_MARKER[] = ".tvxtmp.";
constexpr u32 FS_TEMP_RANDOM = 6;
struct FsReplace {
  FsHandle file;                // the temporary file, written with fs_write; null when closed
  char temp_path[FS_PATH_MAX];  // host path of the temporary file
  char path[FS_PATH_MAX];       // host path of the target
};
bool fs_replace_open(FsReplace* r, i32 partition, const char* name);
// For files outside the partitions (the NVRAM image); permissions e.g. 0600.
bool fs_replace_open_path(FsReplace* r, const char* host_path, u32 permissions);
// Moves a host file or folder outside the partitions (a refused NVRAM image)
// to a new name; fails when that name exists, so nothing is replaced.
bool fs_rename_path(const char* from, const char* to);
// Syncs, closes and renames over the target; on failure the target is as it was.
bool fs_replace_commit(FsReplace* r);
// The same for a file that must not exist yet: fails, leaving whatever stands
// at the target's name (a file, a link, a folder) as it was.
bool fs_replace_commit_new(FsReplace* r);
// Closes and deletes the temporary file; the target is as it was.
void fs_replace_abort(FsReplace* r);
// Removes the temporary files that interrupted replacing writes left in a
// host folder outside the partitions (the NVRAM folder, the machine state's
// folder); the number removed. Only while nothing writes there.
u32 fs_remove_temps(const char* folder);

// ---- operation tables of the partitions
struct FsPartition {
  u32 (*mount)();                                   // 0: create this partition's folder; 1
  FsHandle (*open)(const char* name, u32 mode);     // 1
  u32 (*read)(FsHandle file, void* buffer, u32 n);  // 2
  void* empty;                                      // 3: no operation
  bool (*write)(FsHandle file, const void* buffer, u32 n);  // 4
  i32 (*seek)(FsHandle file, i32 offset);           // 5
  u32 (*tell)(FsHandle file);                       // 6
  bool (*close)(FsHandle file);                     // 7
  u32 (*remove)(const char* name);                  // 8
  bool (*rename)(const char* old_name, const char* new_name);  // 9
  // 10: the next file and its size; true only when both were found.
  bool (*next_with_size)(u32* iterator, char* out_name, u32* out_size);
  bool (*next_with_ext)(u32* iterator, const char* extension, char* out_name);  // 11
  u32 (*format)();                                  // 12
  bool (*capacity)(u32* total, u32* free, u32* used);  // 13
  u32 (*block_count)();                             // 14
  bool (*exists)(const char* name);                 // 15
  bool (*file_size)(const char* name, u32* size);   // 16
  bool (*query_attr)(const char* name, u8* attr);   // 17
  char name[16];                                    // the partition's folder name
};
struct FsPartitionList {
  const FsPartition* parts[FS_PART_COUNT];  // in partition index order
  u32 count;                                // 4
};
extern const FsPartition g_fs_part_sys;
extern const FsPartition g_fs_part_user;
extern const FsPartition g_fs_part_user1;
extern const FsPartition g_fs_part_user2;
extern const FsPartitionList g_fs_partitions;

// The per-partition entries of the tables.
u32 fs_sys_mount();
FsHandle fs_sys_open(const char* name, u32 mode);
u32 fs_sys_delete(const char* name);
bool fs_sys_rename(const char* old_name, const char* new_name);
bool fs_sys_next_with_size(u32* iterator, char* out_name, u32* out_size);
bool fs_sys_next_with_ext(u32* iterator, const char* extension, char* out_name);
u32 fs_sys_format();
bool fs_sys_capacity(u32* total, u32* free, u32* used);
u32 fs_sys_block_count();
bool fs_sys_exists(const char* name);
bool fs_sys_file_size(const char* name, u32* size);

u32 fs_user_mount();
FsHandle fs_user_open(const char* name, u32 mode);
u32 fs_user_delete(const char* name);
bool fs_user_rename(const char* old_name, const char* new_name);
bool fs_user_next_with_size(u32* iterator, char* out_name, u32* out_size);
bool fs_user_next_with_ext(u32* iterator, const char* extension, char* out_name);
u32 fs_user_format();
bool fs_user_capacity(u32* total, u32* free, u32* used);
u32 fs_user_block_count();
bool fs_user_exists(const char* name);
bool fs_user_file_size(const char* name, u32* size);

u32 fs_user1_mount();
FsHandle fs_user1_open(const char* name, u32 mode);
u32 fs_user1_delete(const char* name);
bool fs_user1_rename(const char* old_name, const char* new_name);
bool fs_user1_next_with_size(u32* iterator, char* out_name, u32* out_size);
bool fs_user1_next_with_ext(u32* iterator, const char* extension, char* out_name);
u32 fs_user1_format();
bool fs_user1_capacity(u32* total, u32* free, u32* used);
u32 fs_user1_block_count();
bool fs_user1_exists(const char* name);
bool fs_user1_file_size(const char* name, u32* size);

u32 fs_user2_mount();
FsHandle fs_user2_open(const char* name, u32 mode);
u32 fs_user2_delete(const char* name);
bool fs_user2_rename(const char* old_name, const char* new_name);
bool fs_user2_next_with_size(u32* iterator, char* out_name, u32* out_size);
bool fs_user2_next_with_ext(u32* iterator, const char* extension, char* out_name);
u32 fs_user2_format();
bool fs_user2_capacity(u32* total, u32* free, u32* used);
u32 fs_user2_block_count();
bool fs_user2_exists(const char* name);
bool fs_user2_file_size(const char* name, u32* size);
