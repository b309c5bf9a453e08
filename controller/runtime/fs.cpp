// Flash file system: partitions as host folders, controller files as host
// files, reached through buffered host streams.
#include "controller/runtime/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "controller/runtime/fs_host.h"
#include "controller/runtime/port.h"
#include "platform/hostfile/host_file.h"

char g_fs_root[FS_PATH_MAX] = "/nflash/";
char g_fs_part_dirs[FS_PART_COUNT][FS_PATH_MAX];
std::atomic<u32> g_fs_test_fail;

namespace {

// One sorted folder listing of a partition for one extension. An enumeration
// lists the folder once at iterator 0 and reads the entries from here, so a
// scan of n files costs one listing, not n.
struct Listing {
  bool valid = false;
  std::string extension;
  std::vector<std::string> names;
};
constexpr u32 LISTINGS_PER_PARTITION = 4;
std::mutex s_listing_lock;
Listing s_listings[FS_PART_COUNT][LISTINGS_PER_PARTITION];
u32 s_listing_victim[FS_PART_COUNT];
std::atomic<u32> s_listings_taken;

// A file of the partition was created, removed or renamed: its listings no
// longer hold.
void drop_listings(i32 partition) {
  if (partition < 0 || partition >= static_cast<i32>(FS_PART_COUNT)) return;
  std::lock_guard<std::mutex> lock(s_listing_lock);
  for (Listing& l : s_listings[partition]) l.valid = false;
}

void drop_all_listings() {
  for (i32 p = 0; p < static_cast<i32>(FS_PART_COUNT); ++p) drop_listings(p);
}

// The partition whose folder holds a host path, or -1.
i32 partition_of_path(const char* path) {
  for (i32 p = 0; p < static_cast<i32>(FS_PART_COUNT); ++p) {
    const char* dir = g_fs_part_dirs[p];
    const std::size_t n = std::strlen(dir);
    if (n > 0 && std::strncmp(path, dir, n) == 0 && std::strchr(path + n, '/') == nullptr) return p;
  }
  return -1;
}

// Takes the next bit of the failure seam when it is set.
bool test_fail(u32 bit) { return (g_fs_test_fail.fetch_and(~bit) & bit) != 0; }

constexpr char ROOT_PREFIX[] = "/nflash/";
constexpr u32 COPY_CHUNK = 4096;

// The root below the base folder ("/nflash/<model>"), kept apart from
// g_fs_root so that a second mount starts from it again.
char s_root_rel[FS_PATH_MAX] = "/nflash/";
char s_base_folder[FS_PATH_MAX];
bool s_base_set;
bool s_base_bad;  // a set base folder that does not fit: nothing mounts
char s_exe_folder[FS_PATH_MAX];

bool valid_partition(i32 partition) { return partition >= 0 && partition < static_cast<i32>(FS_PART_COUNT); }

const char* host_mode(u32 mode) {
  switch (mode) {
    case 1: return "rb";
    case 2: return "wb";
    case 3: return "rb+";
    case 16: case 17: case 18: return "wb+";
    case 32: case 33: return "ab";
    case 48: return "ab+";
    default: return nullptr;
  }
}

// The absolute root folder: base folder + "/nflash/<model>".
bool build_root(char* out, u32 capacity) {
  const char* base = fs_base_folder();
  if (base[0] == 0) return false;
  return fs_join_path(out, capacity, base, s_root_rel);
}

bool fsync_folder_of(const char* path) {
  char dir[FS_PATH_MAX];
  std::snprintf(dir, sizeof(dir), "%s", path);
  char* slash = std::strrchr(dir, '/');
  if (slash == nullptr) {
    std::strcpy(dir, ".");  // a bare name lives in the working folder
  } else if (slash == dir) {
    slash[1] = 0;
  } else {
    *slash = 0;
  }
  int fd = ::open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The line reader of fs_read_line and fs_read_line_max. A CR LF pair, a lone
// LF or a lone CR ends a line; a line longer than the buffer comes back in
// pieces and nothing is written past capacity.
u32 read_line(FsHandle file, char* buffer, u32 capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = 0;
  if (file == nullptr || capacity < 2) return 0;
  PortHostCall guard;
  ::flockfile(file);
  u32 n = 0;
  while (n + 1 < capacity) {
    int c = ::getc_unlocked(file);
    if (c == EOF || c == 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
    if (c == '\r') {
      int next = ::getc_unlocked(file);
      if (next == '\n') {
        // With no room left the LF is still taken: the line ends at the CR.
        if (n + 1 < capacity) buffer[n++] = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
      break;
    }
  }
  ::funlockfile(file);
  buffer[n] = 0;
  return n;
}

int open_flags(u32 mode) {
  switch (mode) {
    case 1: return O_RDONLY;
    case 2: return O_WRONLY | O_CREAT | O_TRUNC;
    case 3: return O_RDWR;
    case 16: case 17: case 18: return O_RDWR | O_CREAT | O_TRUNC;
    case 32: case 33: return O_WRONLY | O_CREAT | O_APPEND;
    default: return O_RDWR | O_CREAT | O_APPEND;  // 48
  }
}

// Opens a controller file as fopen would with host mode how, but only a
// regular file: the last name is never followed as a link, and a folder,
// pipe or device is refused before anything is truncated or waited for.
// Callers hold the host-call guard.
std::FILE* open_regular(const char* path, u32 mode, const char* how) {
  return host_open_regular(path, open_flags(mode), how);
}

// Never replaces an existing name. Callers hold the host-call guard.
bool rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: look first.
  struct stat st;
  if (::lstat(to, &st) == 0) return false;
  return std::rename(from, to) == 0;
}

bool replace_open(FsReplace* r, const char* path, u32 permissions) {
  r->file = nullptr;
  r->temp_path[0] = 0;
  r->path[0] = 0;
  if (path == nullptr || std::snprintf(r->path, sizeof(r->path), "%s", path) >= static_cast<int>(sizeof(r->path))) {
    r->path[0] = 0;
    return false;
  }
  // A link is replaced by the file, never written through; a folder, pipe or
  // device is refused.
  struct stat st;
  if (::lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
  const char* slash = std::strrchr(path, '/');
  const char* base = slash == nullptr ? path : slash + 1;
  if (base[0] == 0) return false;
  const int folder_len = static_cast<int>(base - path);
  // A hidden name beside the target: the same file system, so the rename is
  // atomic, and enumeration never lists it.
  int n = std::snprintf(r->temp_path, sizeof(r->temp_path), "%.*s.%s%sXXXXXX", folder_len, path, base,
                        FS_TEMP_MARKER);
  if (n < 0 || n >= static_cast<int>(sizeof(r->temp_path))) {
    r->temp_path[0] = 0;
    return false;
  }
  int fd = ::mkstemp(r->temp_path);
  if (fd < 0) {
    r->temp_path[0] = 0;
    return false;
  }
  ::fchmod(fd, static_cast<mode_t>(permissions & 07777));
  r->file = ::fdopen(fd, "wb");
  if (r->file == nullptr) {
    ::close(fd);
    ::unlink(r->temp_path);
    r->temp_path[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- set-up

void fs_set_base_folder(const char* folder) {
  PortHostCall guard;
  s_base_folder[0] = 0;
  s_base_set = folder != nullptr && folder[0] != 0;
  s_base_bad = false;
  if (!s_base_set) return;
  char full[FS_PATH_MAX];
  bool fits;
  if (folder[0] == '/') {
    fits = std::snprintf(full, sizeof(full), "%s", folder) < static_cast<int>(sizeof(full));
  } else {
    char cwd[FS_PATH_MAX];
    fits = ::getcwd(cwd, sizeof(cwd)) != nullptr && fs_join_path(full, sizeof(full), cwd, folder);
  }
  if (!fits) {
    s_base_bad = true;
    return;
  }
  std::size_t len = std::strlen(full);
  while (len > 1 && full[len - 1] == '/') full[--len] = 0;
  std::memcpy(s_base_folder, full, len + 1);
}

bool fs_base_folder_set() { return s_base_set || s_base_bad; }

const char* fs_base_folder() {
  if (s_base_bad) return "";
  if (s_base_set) return s_base_folder;
  if (s_exe_folder[0] == 0) {
    PortHostCall guard;
    fs_host_exe_folder(s_exe_folder, sizeof(s_exe_folder));
  }
  return s_exe_folder;
}

void fs_set_root_name(const char* name) {
  // The model name is one folder: anything else would move the root.
  const char* model = name != nullptr && fs_host_name_safe(name) ? name : "unknown";
  if (std::snprintf(s_root_rel, sizeof(s_root_rel), "%s%s", ROOT_PREFIX, model) >= static_cast<int>(sizeof(s_root_rel))) {
    std::snprintf(s_root_rel, sizeof(s_root_rel), "%sunknown", ROOT_PREFIX);
  }
  std::memcpy(g_fs_root, s_root_rel, sizeof(g_fs_root));
}

u32 fs_mount() {
  drop_all_listings();
  {
    PortHostCall guard;
    for (auto& dir : g_fs_part_dirs) dir[0] = 0;
    char root[FS_PATH_MAX];
    if (!build_root(root, sizeof(root))) return 1;
    std::memcpy(g_fs_root, root, sizeof(g_fs_root));
    // Nothing is made through a link (the partitions refuse it below).
    if (host_folders_unlinked(fs_base_folder(), root)) fs_host_make_dirs(root);
  }
  for (u32 i = 0; i < g_fs_partitions.count; ++i) g_fs_partitions.parts[i]->mount();
  return 1;
}

u32 fs_mount_partition(i32 partition) {
  drop_listings(partition);
  if (!valid_partition(partition)) return 1;
  PortHostCall guard;
  char root[FS_PATH_MAX];
  char dir[FS_PATH_MAX];
  g_fs_part_dirs[partition][0] = 0;
  if (!build_root(root, sizeof(root)) ||
      !fs_join_path(dir, sizeof(dir) - 1, root, g_fs_partitions.parts[partition]->name)) {
    return 1;
  }
  // The flash folders below the base are the controller's own: one that is a
  // link (user -> elsewhere/) is never followed, so the partition stays
  // unmounted and every operation on it fails like a missing file.
  if (!host_folders_unlinked(fs_base_folder(), dir)) return 1;
  fs_host_make_dirs(dir);
  if (!host_folders_unlinked(fs_base_folder(), dir)) return 1;
  // Before anything lists the partition: what interrupted saves left.
  fs_host_remove_temps(dir);
  std::strcat(dir, "/");
  std::memcpy(g_fs_part_dirs[partition], dir, sizeof(dir));
  return 1;
}

bool fs_partition_mounted(i32 partition) {
  return valid_partition(partition) && g_fs_part_dirs[partition][0] != 0;
}

// ---------------------------------------------------------------- files by name

FsHandle fs_open(i32 partition, const char* name, u32 mode) {
  const char* how = host_mode(mode);
  if (how == nullptr) return nullptr;
  PortHostCall guard;
  char path[FS_PATH_MAX];
  if (!fs_host_path(path, sizeof(path), partition, name)) return nullptr;
  if (mode != FS_MODE_READ && mode != FS_MODE_UPDATE) drop_listings(partition);
  if (mode == FS_MODE_READ && test_fail(FS_TEST_FAIL_READ)) return nullptr;
  return open_regular(path, mode, how);
}

u32 fs_delete(i32 partition, const char* name) {
  PortHostCall guard;
  char path[FS_PATH_MAX];
  if (!fs_host_path(path, sizeof(path), partition, name)) return 0;
  drop_listings(partition);
  return ::unlink(path) == 0 ? 1 : 0;
}

bool fs_rename(i32 partition, const char* old_name, const char* new_name) {
  PortHostCall guard;
  char from[FS_PATH_MAX];
  char to[FS_PATH_MAX];
  if (!fs_host_path(from, sizeof(from), partition, old_name) ||
      !fs_host_path(to, sizeof(to), partition, new_name) || !fs_host_exists(from)) {
    return false;
  }
  if (test_fail(FS_TEST_FAIL_RENAME)) return false;
  drop_listings(partition);
  return rename_no_replace(from, to);
}

bool fs_rename_path(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || from[0] == 0 || to[0] == 0) return false;
  PortHostCall guard;
  drop_listings(partition_of_path(from));
  drop_listings(partition_of_path(to));
  return rename_no_replace(from, to);
}

bool fs_copy(const char* name, const char* new_name, i32 partition, i32 new_partition) {
  PortHostCall guard;
  char from[FS_PATH_MAX];
  char to[FS_PATH_MAX];
  if (!fs_host_path(from, sizeof(from), partition, name) ||
      !fs_host_path(to, sizeof(to), new_partition, new_name) || !fs_host_exists(from)) {
    return false;
  }
  drop_listings(new_partition);
  std::FILE* in = open_regular(from, FS_MODE_READ, "rb");
  if (in == nullptr) return false;
  FsReplace out;
  if (!replace_open(&out, to, 0644)) {
    std::fclose(in);
    return false;
  }
  char chunk[COPY_CHUNK];
  bool ok = true;
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof(chunk), in);
    if (n > 0 && std::fwrite(chunk, 1, n, out.file) != n) ok = false;
    if (n < sizeof(chunk) || !ok) break;
  }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (!ok) {
    fs_replace_abort(&out);
    return false;
  }
  return fs_replace_commit(&out);
}

bool fs_exists(i32 partition, const char* name) {
  PortHostCall guard;
  char path[FS_PATH_MAX];
  return fs_host_path(path, sizeof(path), partition, name) && fs_host_exists(path);
}

bool fs_file_size(i32 partition, const char* name, u32* size) {
  if (size != nullptr) *size = FS_SIZE_UNKNOWN;
  PortHostCall guard;
  char path[FS_PATH_MAX];
  return fs_host_path(path, sizeof(path), partition, name) && fs_host_file_size(path, size);
}

u32 fs_format(i32 partition) {
  if (!valid_partition(partition)) return 0;
  PortHostCall guard;
  drop_listings(partition);
  // Never an unmounted (empty) folder: that would be the working directory.
  if (g_fs_part_dirs[partition][0] != 0) fs_host_remove_tree(g_fs_part_dirs[partition], false);
  return 1;
}

u32 fs_block_count(i32 partition) { return valid_partition(partition) ? FS_BLOCK_COUNT : 0; }

bool fs_capacity(i32 partition, u32* total, u32* free, u32* used) {
  if (!valid_partition(partition)) return false;
  if (total != nullptr) *total = FS_BLOCK_COUNT;
  if (free != nullptr) *free = FS_BLOCK_COUNT;
  if (used != nullptr) *used = 0;
  return true;
}

bool fs_query_attr(const char*, u8* attr) {
  if (attr != nullptr) *attr = 0;
  return false;
}

// The next file's host name and short name, passing over names the short
// form refuses; false at the end of the listing. Iterator 0 lists the folder afresh;
// a continuing call reads the listing kept for the partition and extension.
static bool next_file(i32 partition, u32* iterator, const char* extension, char* host, u32 host_capacity,
                      char* out_name) {
  if (!valid_partition(partition) || iterator == nullptr || extension == nullptr || out_name == nullptr) {
    return false;
  }
  const char* dir = g_fs_part_dirs[partition];
  if (dir[0] == 0) return false;
  PortHostCall guard;
  std::lock_guard<std::mutex> lock(s_listing_lock);
  Listing* found = nullptr;
  for (Listing& l : s_listings[partition]) {
    if (l.valid && l.extension == extension) found = &l;
  }
  if (*iterator == 0 || found == nullptr) {
    if (found == nullptr) {
      found = &s_listings[partition][s_listing_victim[partition]];
      s_listing_victim[partition] = (s_listing_victim[partition] + 1) % LISTINGS_PER_PARTITION;
    }
    found->valid = false;
    found->extension = extension;
    s_listings_taken.fetch_add(1, std::memory_order_relaxed);
    if (!fs_host_list(dir, extension, &found->names)) return false;
    found->valid = true;
  }
  // A host name the controller cannot hold (one beginning with '0', or too
  // long for the caller) is passed over: it must not end the walk, or every
  // file sorted after it would look missing.
  while (*iterator < found->names.size()) {
    const std::string& name = found->names[*iterator];
    *iterator += 1;
    if (name.size() >= host_capacity) continue;
    std::memcpy(host, name.c_str(), name.size() + 1);
    if (fs_name_from_host(host, out_name)) return true;
  }
  return false;
}

u32 fs_listings_taken() { return s_listings_taken.load(std::memory_order_relaxed); }

bool fs_next_file(i32 partition, u32* iterator, char* out_name) {
  return fs_next_file_ext(partition, iterator, "*", out_name);
}

bool fs_next_file_ext(i32 partition, u32* iterator, const char* extension, char* out_name) {
  char host[FS_PATH_MAX];
  return next_file(partition, iterator, extension, host, sizeof(host), out_name);
}

// The size is that of the host file found, so a host name that has no short
// form of its own (BitPara1.txt) still reports its size.
bool fs_next_file_with_size(i32 partition, u32* iterator, char* out_name, u32* out_size) {
  char host[FS_PATH_MAX];
  if (out_size != nullptr) *out_size = FS_SIZE_UNKNOWN;
  if (!next_file(partition, iterator, "*", host, sizeof(host), out_name)) return false;
  PortHostCall guard;
  char path[FS_PATH_MAX];
  return fs_join_path(path, sizeof(path), g_fs_part_dirs[partition], host) && fs_host_file_size(path, out_size);
}

void fs_list_files(i32 partition) {
  if (!valid_partition(partition)) return;
  PortHostCall guard;
  std::printf("\r\nAll File List In part \"\\%s\":\r\n", g_fs_partitions.parts[partition]->name);
  u32 iterator = 0;
  char name[FS_SHORT_NAME_BYTES];
  while (fs_next_file(partition, &iterator, name)) {
    std::printf("File ID:%5lu, Name: %s \r\n", static_cast<unsigned long>(iterator), name);
  }
  std::fflush(stdout);
}

// ---------------------------------------------------------------- open files

u32 fs_read(FsHandle file, void* buffer, u32 n) {
  if (file == nullptr || buffer == nullptr) return 0;
  PortHostCall guard;
  return static_cast<u32>(std::fread(buffer, 1, n, file));
}

u32 fs_read_n(FsHandle file, void* buffer, u32 n) { return fs_read(file, buffer, n); }

bool fs_write(FsHandle file, const void* buffer, u32 n) {
  if (file == nullptr) return false;
  if (n == 0) return true;
  if (buffer == nullptr) return false;
  if (test_fail(FS_TEST_FAIL_WRITE)) return false;
  PortHostCall guard;
  return std::fwrite(buffer, 1, n, file) == n;
}

u32 fs_write_n(FsHandle file, const void* buffer, u32 n) { return fs_write(file, buffer, n) ? n : 0; }

u32 fs_read_line(FsHandle file, char* buffer, u32 capacity) { return read_line(file, buffer, capacity); }

u32 fs_read_line_max(FsHandle file, char* buffer, u32 max) {
  if (max >= 0xFFFFFFFFu) max = 0xFFFFFFFEu;
  return read_line(file, buffer, max + 1);
}

i32 fs_seek(FsHandle file, i32 offset) {
  if (file == nullptr || offset < 0) return -1;
  PortHostCall guard;
  return std::fseek(file, offset, SEEK_SET) == 0 ? offset : -1;
}

u32 fs_tell(FsHandle file) {
  if (file == nullptr) return 0;
  PortHostCall guard;
  long pos = std::ftell(file);
  if (pos < 0) return 0;
  return static_cast<u64>(pos) < FS_SIZE_UNKNOWN ? static_cast<u32>(pos) : FS_SIZE_UNKNOWN;
}

u32 fs_file_length(FsHandle file) {
  if (file == nullptr) return 0;
  PortHostCall guard;
  long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  if (end < 0) return 0;
  return static_cast<u64>(end) < FS_SIZE_UNKNOWN ? static_cast<u32>(end) : FS_SIZE_UNKNOWN;
}

bool fs_close(FsHandle file) {
  if (file == nullptr) return false;
  PortHostCall guard;
  return std::fclose(file) == 0;
}

bool fs_close_clear(FsHandle* file) {
  if (file == nullptr || *file == nullptr) return false;
  PortHostCall guard;
  // The stream is released even when the close reports an error, so the
  // variable never keeps a dangling handle.
  bool ok = std::fclose(*file) == 0;
  *file = nullptr;
  return ok;
}

// ---------------------------------------------------------------- replacing write

bool fs_replace_open(FsReplace* r, i32 partition, const char* name) {
  if (r == nullptr) return false;
  r->file = nullptr;
  PortHostCall guard;
  char path[FS_PATH_MAX];
  if (!fs_host_path(path, sizeof(path), partition, name)) return false;
  return replace_open(r, path, 0644);
}

bool fs_replace_open_path(FsReplace* r, const char* host_path, u32 permissions) {
  if (r == nullptr) return false;
  PortHostCall guard;
  return replace_open(r, host_path, permissions);
}

namespace {

bool commit(FsReplace* r, bool replace) {
  if (r == nullptr || r->file == nullptr) return false;
  PortHostCall guard;
  bool ok = !test_fail(FS_TEST_FAIL_COMMIT) && std::fflush(r->file) == 0 && ::fsync(::fileno(r->file)) == 0;
  if (std::fclose(r->file) != 0) ok = false;
  r->file = nullptr;
  if (ok) {
    drop_listings(partition_of_path(r->path));
    ok = replace ? std::rename(r->temp_path, r->path) == 0 : rename_no_replace(r->temp_path, r->path);
  }
  if (!ok) {
    ::unlink(r->temp_path);
  } else {
    fsync_folder_of(r->path);
  }
  r->temp_path[0] = 0;
  return ok;
}

}  // namespace

bool fs_replace_commit(FsReplace* r) { return commit(r, true); }

bool fs_replace_commit_new(FsReplace* r) { return commit(r, false); }

u32 fs_remove_temps(const char* folder) {
  PortHostCall guard;
  return fs_host_remove_temps(folder);
}

void fs_replace_abort(FsReplace* r) {
  if (r == nullptr || r->file == nullptr) return;
  PortHostCall guard;
  std::fclose(r->file);
  r->file = nullptr;
  ::unlink(r->temp_path);
  r->temp_path[0] = 0;
}
