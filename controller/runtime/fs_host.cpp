// Host side of the flash file system: controller names to host names and
// back, safe paths inside the partition folders, and folder operations.
#include "controller/runtime/fs_host.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "controller/runtime/fs.h"

namespace {

// Resolves a controller name to a host path in steps: fs_host_path takes the partition's folder
// from g_fs_part_dirs, fs_name_to_host expands the name, fs_host_name_safe vets the result and
// fs_join_path builds the path. Enumeration runs the other way, from fs_host_list through
// fs_host_find_nth to a host name that fs_name_from_host can shorten. No state is kept here; the
// partition folders are only read, so a partition with an empty folder entry yields no path.
// Failures come back as false or a zero count.
constexpr u32 SHORT_BASE = 8;
constexpr u32 SHORT_EXT = 3;
constexpr u32 SHORT_LEN = SHORT_BASE + SHORT_EXT;
constexpr u32 HOST_NAME_MAX_BYTES = 255;

bool copy_text(char* out, u32 capacity, const char* text) {
  std::size_t n = std::strlen(text);
  // The terminator needs a byte too, so a 12-byte buffer takes at most 11 characters. Text that is
  // too long leaves an empty string, not a cut one.
  if (n >= capacity) {
    if (capacity > 0) out[0] = 0;
    return false;
  }
  std::memcpy(out, text, n + 1);
  return true;
}

// A regular file itself: a symbolic link is never followed, whatever it names.
bool is_regular_file(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Plain ASCII ranges keep the test independent of the process locale.
bool is_temp_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool fs_host_exe_folder(char* out, u32 capacity) {
  if (out == nullptr || capacity == 0) return false;
  out[0] = 0;
  char path[FS_PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  // readlink neither terminates the text nor reports a cut, so a result that fills the buffer may
  // be incomplete and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(path) - 1) return false;
  path[n] = 0;
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash == path) return false;
  *slash = 0;
  return copy_text(out, capacity, path);
}

bool fs_host_make_dirs(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  char prefix[FS_PATH_MAX];
  if (!copy_text(prefix, sizeof(prefix), path)) return false;
  std::size_t len = std::strlen(prefix);
  // Each separator-ended prefix in turn, then the whole path.
  for (std::size_t i = 1; i <= len; ++i) {
    // Starting at 1 keeps a leading '/' from being tried as an empty name: "/a/b" makes "/a" at i
    // = 2 and "/a/b" at i = 4.
    if (i < len && prefix[i] != '/') continue;
    char saved = prefix[i];
    prefix[i] = 0;
    if (::mkdir(prefix, 0755) != 0 && errno != EEXIST) {
      prefix[i] = saved;
      return false;
    }
    prefix[i] = saved;
  }
  // mkdir also gives EEXIST for a plain file, so the end of the path is checked to be a folder.
  // stat follows links, so a link to a folder passes here.
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool fs_host_remove_tree(const char* path, bool remove_self) {
  if (path == nullptr || path[0] == 0) return false;
  namespace stdfs = std::filesystem;
  std::error_code ec;
  bool ok = true;
  stdfs::directory_iterator it(path, ec);
  if (ec) return false;
  // An entry that cannot be removed only clears ok and the walk goes on; a failed increment ends
  // the loop and is picked up from ec below.
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    std::error_code rm;
    // remove_all removes a symbolic link itself, never what it points to.
    stdfs::remove_all(it->path(), rm);
    if (rm) ok = false;
  }
  if (ec) ok = false;
  if (remove_self && ok) ok = ::rmdir(path) == 0;
  return ok;
}

bool fs_host_exists(const char* path) { return path != nullptr && is_regular_file(path); }

bool fs_host_file_size(const char* path, u32* size) {
  // Set before the checks, so a missing file also leaves a defined size. A regular file too long
  // for 32 bits still returns true with this value.
  if (size != nullptr) *size = FS_SIZE_UNKNOWN;
  struct stat st;
  if (path == nullptr || ::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) {
    *size = st.st_size >= 0 && static_cast<u64>(st.st_size) < FS_SIZE_UNKNOWN ? static_cast<u32>(st.st_size)
                                                                                : FS_SIZE_UNKNOWN;
  }
  return true;
}

bool fs_host_list(const char* folder, const char* extension, std::vector<std::string>* out) {
  if (folder == nullptr || extension == nullptr || out == nullptr) return false;
  out->clear();
  // "*" takes every file; otherwise the name must end in the extension.
  std::string pattern;
  bool all = std::strcmp(extension, "*") == 0;
  // "CNC" and ".CNC" both become "*.CNC".
  if (!all) pattern = extension[0] == '.' ? std::string("*") + extension : std::string("*.") + extension;

  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return false;
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  const std::size_t folder_len = path.size();
  while (dirent* e = ::readdir(dir)) {
    // Hidden names (".", "..", temporary files of replacing writes) are not
    // controller files.
    if (e->d_name[0] == '.') continue;
    if (!all && ::fnmatch(pattern.c_str(), e->d_name, 0) != 0) continue;
    bool regular = e->d_type == DT_REG;
    // Some file systems do not fill in d_type; only then is the entry looked up by path. A link
    // reported as such is already left out.
    if (e->d_type == DT_UNKNOWN) {
      path.resize(folder_len);
      path += e->d_name;
      regular = is_regular_file(path.c_str());
    }
    if (regular) out->emplace_back(e->d_name);
  }
  ::closedir(dir);
  // The host lists in no particular order; the controller lists sorted.
  std::sort(out->begin(), out->end());
  return true;
}

bool fs_host_find_nth(const char* folder, const char* extension, u32* iterator, char* out,
                      u32 capacity) {
  if (folder == nullptr || extension == nullptr || iterator == nullptr || out == nullptr) return false;
  std::vector<std::string> names;
  if (!fs_host_list(folder, extension, &names)) return false;
  // The index counts within a listing taken afresh by this call, so files added or removed between
  // calls shift the positions. At the end the iterator stays unchanged, as it does when the name
  // does not fit.
  if (*iterator >= names.size()) return false;
  if (!copy_text(out, capacity, names[*iterator].c_str())) return false;
  *iterator += 1;
  return true;
}

bool fs_host_is_temp_name(const char* name) {
  if (name == nullptr || name[0] != '.') return false;
  const std::size_t n = std::strlen(name);
  const std::size_t marker = sizeof(FS_TEMP_MARKER) - 1;
  // The marker's 8 characters and 6 random ones make a tail of 14, so the shortest match has 16,
  // as in ".a.tvxtmp.Ab12Cd".
  const std::size_t tail = marker + FS_TEMP_RANDOM;
  // A target name of at least one character between the dot and the marker.
  if (n < 2 + tail) return false;
  if (std::strncmp(name + n - tail, FS_TEMP_MARKER, marker) != 0) return false;
  for (std::size_t i = n - FS_TEMP_RANDOM; i < n; ++i)
    if (!is_temp_char(name[i])) return false;
  return true;
}

u32 fs_host_remove_temps(const char* folder) {
  if (folder == nullptr || folder[0] == 0) return 0;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return 0;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  const std::size_t folder_len = path.size();
  u32 removed = 0;
  while (dirent* e = ::readdir(dir)) {
    if (!fs_host_is_temp_name(e->d_name)) continue;
    path.resize(folder_len);
    path += e->d_name;
    // Only a file we made: never a link or a folder that happens to match.
    if (is_regular_file(path.c_str()) && ::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool fs_name_to_host(const char* name, char* out, u32 capacity) {
  if (name == nullptr || out == nullptr || capacity == 0) return false;
  // Only 11 characters with a blank at index 7 are taken as the short form, so a base that is
  // split has at most 7 characters.
  if (std::strlen(name) != SHORT_LEN || name[SHORT_BASE - 1] != ' ') return copy_text(out, capacity, name);
  char host[SHORT_LEN + 2];
  u32 n = 0;
  for (u32 i = 0; i < SHORT_BASE && name[i] != ' '; ++i) host[n++] = name[i];
  // A blank extension gives no dot, so that a file without one maps back to itself.
  u32 ext_len = SHORT_EXT;
  while (ext_len > 0 && name[SHORT_BASE + ext_len - 1] == ' ') --ext_len;
  if (ext_len > 0) {
    host[n++] = '.';
    for (u32 i = 0; i < ext_len; ++i) host[n++] = name[SHORT_BASE + i];
  }
  host[n] = 0;
  return copy_text(out, capacity, host);
}

bool fs_name_from_host(const char* host_name, char* out) {
  if (host_name == nullptr || out == nullptr) return false;
  // The controller holds no name beginning with '0'; enumeration passes over it.
  if (host_name[0] == '0') return false;
  u32 n = 0;
  while (n < SHORT_LEN && host_name[n] != 0 && host_name[n] != '.') ++n;
  // Eleven characters without a dot fill the short form as they are, and anything after them is
  // dropped: "ABCDEFGHIJKLM" gives "ABCDEFGHIJK".
  if (n == SHORT_LEN && host_name[n] != '.') {
    std::memcpy(out, host_name, SHORT_LEN);
    out[SHORT_LEN] = 0;
    return true;
  }
  // A base longer than 8 is cut, so "LONGNAME12.CNC" gives "LONGNAMECNC", and different host names
  // can share one short name.
  for (u32 i = 0; i < SHORT_BASE; ++i) out[i] = i < n ? host_name[i] : ' ';
  const char* ext = host_name[n] == '.' ? host_name + n + 1 : "";
  bool ended = false;
  for (u32 i = 0; i < SHORT_EXT; ++i) {
    // Once the terminator is met, ext is not read again, which would run past the string; the rest
    // becomes blanks, so "A.C" ends in "C  ".
    if (!ended && ext[i] == 0) ended = true;
    out[SHORT_BASE + i] = ended ? ' ' : ext[i];
  }
  out[SHORT_LEN] = 0;
  return true;
}

bool fs_host_name_safe(const char* host_name) {
  if (host_name == nullptr || host_name[0] == 0 || host_name[0] == '.') return false;
  // Refused anywhere in the name, so "a..b" fails as well.
  if (std::strstr(host_name, "..") != nullptr) return false;
  std::size_t n = 0;
  for (const char* p = host_name; *p != 0; ++p, ++n) {
    // Unsigned, so that bytes from 0x80 up do not turn negative and fail the control character
    // test.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return n <= HOST_NAME_MAX_BYTES;
}

bool fs_join_path(char* out, u32 capacity, const char* base, const char* name) {
  if (out == nullptr || capacity == 0) return false;
  out[0] = 0;
  if (base == nullptr || name == nullptr) return false;
  std::size_t base_len = std::strlen(base);
  while (base_len > 1 && base[base_len - 1] == '/') --base_len;
  // A base of "/" already ends in the separator, and a name may bring its own: "/a//" with "b"
  // gives "/a/b", "/" with "b" gives "/b".
  const bool separator = name[0] != '/' && !(base_len == 1 && base[0] == '/');
  std::size_t total = base_len + (separator ? 1 : 0) + std::strlen(name);
  if (total >= capacity) return false;
  std::memcpy(out, base, base_len);
  std::size_t pos = base_len;
  if (separator) out[pos++] = '/';
  std::strcpy(out + pos, name);
  return true;
}

bool fs_host_path(char* out, u32 capacity, i32 partition, const char* name) {
  if (out != nullptr && capacity > 0) out[0] = 0;
  if (partition < 0 || partition >= static_cast<i32>(FS_PART_COUNT)) return false;
  const char* dir = g_fs_part_dirs[partition];
  if (dir[0] == 0 || name == nullptr) return false;
  char host[FS_PATH_MAX];
  // The check has to follow the mapping, because the mapping can create a refused name: eight
  // blanks and "ldx" become ".ldx", which then fails on its leading dot.
  if (!fs_name_to_host(name, host, sizeof(host)) || !fs_host_name_safe(host)) return false;
  return fs_join_path(out, capacity, dir, host);
}
