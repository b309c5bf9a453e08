// The operation tables of the four partitions. Each record's entries act on
// its own partition; read, write, seek, tell, close and the attribute query
// are shared by all four.
#include "controller/runtime/fs.h"

// Defines fs_<p>_mount, _open, _delete, _rename, _next_with_size,
// _next_with_ext, _format, _capacity, _block_count, _exists and _file_size
// for partition index `index`, and the record g_fs_part_<p>.
#define FS_PARTITION_RECORD(p, index, folder)                                                          \
  u32 fs_##p##_mount() { return fs_mount_partition(index); }                                           \
  FsHandle fs_##p##_open(const char* name, u32 mode) { return fs_open(index, name, mode); }            \
  u32 fs_##p##_delete(const char* name) { return fs_delete(index, name); }                             \
  bool fs_##p##_rename(const char* old_name, const char* new_name) {                                   \
    return fs_rename(index, old_name, new_name);                                                       \
  }                                                                                                    \
  bool fs_##p##_next_with_size(u32* iterator, char* out_name, u32* out_size) {                         \
    return fs_next_file_with_size(index, iterator, out_name, out_size);                                \
  }                                                                                                    \
  bool fs_##p##_next_with_ext(u32* iterator, const char* extension, char* out_name) {                  \
    return fs_next_file_ext(index, iterator, extension, out_name);                                     \
  }                                                                                                    \
  u32 fs_##p##_format() { return fs_format(index); }                                                   \
  bool fs_##p##_capacity(u32* total, u32* free, u32* used) { return fs_capacity(index, total, free, used); } \
  u32 fs_##p##_block_count() { return fs_block_count(index); }                                         \
  bool fs_##p##_exists(const char* name) { return fs_exists(index, name); }                            \
  bool fs_##p##_file_size(const char* name, u32* size) { return fs_file_size(index, name, size); }     \
  const FsPartition g_fs_part_##p = {                                                                  \
      fs_##p##_mount,          fs_##p##_open,     fs_read,     nullptr,                                \
      fs_write,                fs_seek,           fs_tell,     fs_close,                               \
      fs_##p##_delete,         fs_##p##_rename,   fs_##p##_next_with_size,                             \
      fs_##p##_next_with_ext,  fs_##p##_format,   fs_##p##_capacity,                                   \
      fs_##p##_block_count,    fs_##p##_exists,   fs_##p##_file_size,                                  \
      fs_query_attr,           folder,                                                                 \
  };

// Binds a partition index into functions that take none, so code holding an FsPartition can work
// on it through the pointers alone: open in the sys record runs fs_sys_open, which calls fs_open
// with FS_PART_SYS. Reads, writes and seeks need no index because the handle is the host stream
// itself. The record is filled by position and must follow the field order of FsPartition; mount,
// format and block_count share one type, so swapping them would still compile. Slot 3 is null and
// must not be called. The list below keeps index order, so parts[FS_PART_USER] is the user record.
FS_PARTITION_RECORD(sys, FS_PART_SYS, "sys")
FS_PARTITION_RECORD(user, FS_PART_USER, "user")
FS_PARTITION_RECORD(user1, FS_PART_USER1, "user1")
FS_PARTITION_RECORD(user2, FS_PART_USER2, "user2")

const FsPartitionList g_fs_partitions = {
    {&g_fs_part_sys, &g_fs_part_user, &g_fs_part_user1, &g_fs_part_user2},
    FS_PART_COUNT,
};
