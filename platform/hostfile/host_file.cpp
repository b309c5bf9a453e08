/*
 * Opens and reads files only after checking what kind of thing stands at the path.
 * host_open_regular_fd does the checks, by name before the open and on the descriptor after it;
 * the stream openers and the whole-file reader go through it, while host_entry and
 * host_folders_unlinked only look with lstat.
 */
#include "platform/hostfile/host_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

HostEntry host_entry(const char* path) {
  struct stat st;
  if (path == nullptr || ::lstat(path, &st) != 0) return HostEntry::missing;
  return S_ISREG(st.st_mode) ? HostEntry::regular : HostEntry::other;
}

int host_open_regular_fd(const char* path, int flags, unsigned permissions) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // A look first, so that a folder, pipe or device is refused before an
  // O_TRUNC could touch it.
  struct stat st;
  // A failed lstat falls through: the name may be missing and about to be made by O_CREAT, and
  // otherwise open sets errno itself.
  if (::lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (fd < 0) return -1;
  // The name may have changed since the look above.
  const bool looked = ::fstat(fd, &st) == 0;
  if (!looked || !S_ISREG(st.st_mode)) {
    const int kind = looked && S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    // Set after the close, which may change errno.
    errno = kind;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::FILE* host_open_regular(const char* path, int flags, const char* how) {
  const int fd = host_open_regular_fd(path, flags);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, how);
  // When fdopen fails the descriptor is still ours to close; on success it belongs to the stream,
  // and fclose closes it.
  if (f == nullptr) ::close(fd);
  return f;
}

std::FILE* host_open_read(const char* path) { return host_open_regular(path, O_RDONLY, "rb"); }

bool host_read_file(const char* path, std::size_t max_bytes, std::string& out) {
  out.clear();
  const int fd = host_open_regular_fd(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<unsigned long long>(st.st_size) <= max_bytes;
  if (ok) out.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // A file that grew meanwhile is held to the bound all the same.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) ok = false;
    if (ok) out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}

bool host_folders_unlinked(const char* base, const char* path) {
  if (base == nullptr || path == nullptr) return false;
  std::size_t n = std::strlen(base);
  while (n > 1 && base[n - 1] == '/') --n;
  // The match must end at a separator or at the end of path, so base /a does not cover /ab.
  if (std::strncmp(path, base, n) != 0 || (path[n] != '/' && path[n] != 0)) return false;
  std::string prefix(path, n);
  for (const char* p = path + n; *p != 0;) {
    while (*p == '/') ++p;
    const char* end = std::strchr(p, '/');
    if (end == nullptr) end = p + std::strlen(p);
    if (end == p) break;
    prefix += '/';
    prefix.append(p, static_cast<std::size_t>(end - p));
    struct stat st;
    // Below a missing folder nothing can exist, so the walk ends with success; another error, such
    // as denied access, counts as a failure.
    if (::lstat(prefix.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return false;
    p = end;
  }
  return true;
}
