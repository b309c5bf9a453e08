// NVRAM image: the field codec and the file's load and save. The block
// table that says which global each block holds is the firmware floor's
// (controller/firmware/nvram_blocks.cpp). See nvram.h.
#include "controller/runtime/nvram.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "controller/runtime/fs.h"
#include "controller/runtime/nv_codec.h"
#include "controller/runtime/port.h"
#include "platform/hostfile/host_file.h"

namespace {

// The file's bytes on their way in or out; cleared after use, since it holds
// the password slots.
u8 s_image[NV_IMAGE_BYTES];

void wipe(u8* p, u32 n) {
  volatile u8* v = p;
  for (u32 i = 0; i < n; ++i) v[i] = 0;
}

bool image_path(const char* folder, char* path) {
  if (folder == nullptr || folder[0] == 0) return false;
  int n = std::snprintf(path, FS_PATH_MAX, "%s/%s", folder, NV_FILE_NAME);
  return n > 0 && n < static_cast<int>(FS_PATH_MAX);
}

// Creates every missing folder along path, readable by the owner only.
bool make_private_dirs(const char* folder) {
  char prefix[FS_PATH_MAX];
  size_t n = std::strlen(folder);
  if (n == 0 || n >= sizeof prefix) return false;
  std::memcpy(prefix, folder, n + 1);
  for (size_t i = 1; i <= n; ++i) {
    if (prefix[i] != '/' && prefix[i] != 0) continue;
    char keep = prefix[i];
    prefix[i] = 0;
    if (::mkdir(prefix, 0700) != 0 && errno != EEXIST) return false;
    prefix[i] = keep;
  }
  struct stat st;
  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the first NV_IMAGE_BYTES of the file at path into s_image and says
// what was found there.
NvLoadReport read_image(const char* path) {
  NvLoadReport found{NV_LOAD_REFUSED, false, -1};
  PortHostCall guard;
  // A link is never followed, and a pipe or device never waited on: either
  // is refused as no file at all.
  int fd = host_open_regular_fd(path, O_RDONLY);
  if (fd < 0) {
    struct stat st;
    if (::lstat(path, &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) found.result = NV_LOAD_MISSING;
    } else {
      // There, but not for us to read.
      found.regular = S_ISREG(st.st_mode);
      if (found.regular) found.size = st.st_size;
    }
    return found;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    found.regular = S_ISREG(st.st_mode);
    if (found.regular) found.size = st.st_size;
  }
  ok = ok && found.regular && st.st_size >= static_cast<off_t>(NV_IMAGE_BYTES);
  u32 got = 0;
  while (ok && got < NV_IMAGE_BYTES) {
    ssize_t n = ::read(fd, s_image + got, NV_IMAGE_BYTES - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;  // a read error, or a file cut short meanwhile
      break;
    }
    got += static_cast<u32>(n);
  }
  ::close(fd);
  if (ok) found.result = NV_LOAD_OK;
  return found;
}

}  // namespace

// ---- field codecs

void nv_xfer_f64s(NvCursor& c, void* data, u32 size) {
  f64* v = static_cast<f64*>(data);
  for (u32 i = 0; i < size / 8; ++i) {
    u64 bits = 0;
    std::memcpy(&bits, &v[i], 8);
    nv_xfer_int(c, bits);
    std::memcpy(&v[i], &bits, 8);
  }
}

void nv_xfer_raw(NvCursor& c, void* data, u32 size) {
  if (c.save)
    std::memcpy(c.image + c.pos, data, size);
  else
    std::memcpy(data, c.image + c.pos, size);
  c.pos += size;
}

void nv_xfer_bytes(NvCursor& c, void* data, u32 size) { nv_xfer_raw(c, data, size); }
void nv_xfer_u16s(NvCursor& c, void* data, u32 size) { nv_xfer_ints(c, static_cast<u16*>(data), size / 2); }
void nv_xfer_i16s(NvCursor& c, void* data, u32 size) { nv_xfer_ints(c, static_cast<i16*>(data), size / 2); }
void nv_xfer_u32s(NvCursor& c, void* data, u32 size) { nv_xfer_ints(c, static_cast<u32*>(data), size / 4); }
void nv_xfer_i32s(NvCursor& c, void* data, u32 size) { nv_xfer_ints(c, static_cast<i32*>(data), size / 4); }

// ---- the file

NvLoadReport g_nv_load_report;

int nv_read_image(const char* folder, void (*decode)(const u8* image)) {
  g_nv_load_report = NvLoadReport{NV_LOAD_NOT_TRIED, false, -1};
  char path[FS_PATH_MAX];
  if (!image_path(folder, path)) return -1;
  // A save cut short by a crash left its temporary copy, passwords and all.
  fs_remove_temps(folder);
  g_nv_load_report = read_image(path);
  bool ok = g_nv_load_report.result == NV_LOAD_OK;
  if (ok) decode(s_image);
  wipe(s_image, NV_IMAGE_BYTES);
  return ok ? 0 : -1;
}

bool nv_keep_refused(const char* folder, u32* number) {
  char path[FS_PATH_MAX];
  char kept[FS_PATH_MAX];
  if (!image_path(folder, path)) return false;
  for (u32 n = 1; n <= NV_REFUSED_MAX; ++n) {
    int len = std::snprintf(kept, sizeof kept, "%s%s%u", path, NV_REFUSED_SUFFIX, n);
    if (len <= 0 || len >= static_cast<int>(sizeof kept)) return false;
    struct stat st;
    bool taken;
    {
      PortHostCall guard;
      taken = ::lstat(kept, &st) == 0;
    }
    if (taken) continue;
    // The rename itself never replaces, should the name be taken meanwhile.
    if (!fs_rename_path(path, kept)) return false;
    if (number != nullptr) *number = n;
    return true;
  }
  return false;
}

int nv_write_image(const char* folder, void (*encode)(u8* image)) {
  char path[FS_PATH_MAX];
  if (!image_path(folder, path)) return -1;
  {
    PortHostCall guard;
    if (!make_private_dirs(folder)) return -1;
  }
  FsReplace out;
  if (!fs_replace_open_path(&out, path, 0600)) return -1;
  encode(s_image);
  bool ok = fs_write(out.file, s_image, NV_IMAGE_BYTES);
  wipe(s_image, NV_IMAGE_BYTES);
  if (!ok) {
    fs_replace_abort(&out);
    return -1;
  }
  return fs_replace_commit(&out) ? 0 : -1;
}
