// The files the simulator reads and replaces, opened with care: a symbolic
// link in place of a file is never followed, a pipe or device in its place
// never blocks the caller, and anything that is not a regular file (a link,
// folder, pipe, socket or device) is refused before a byte is read or a file
// truncated. Callers report a refusal as they report a missing or unreadable
// file. No Qt, no firmware: every floor may use it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// What stands at a path, a final link not followed.
enum class HostEntry {
  missing,  // nothing (or a folder on the way is missing)
  regular,  // a regular file
  other,    // a link, folder, pipe, socket or device
};
HostEntry host_entry(const char* path);

// open(2) with flags (O_RDONLY, O_RDWR | O_CREAT | O_TRUNC, ...) on a regular
// file only: never through a final link (O_NOFOLLOW), never waiting on a pipe
// or device (the open is non-blocking, and the descriptor is made blocking
// again once fstat has shown a regular file). A descriptor (close-on-exec),
// or -1 with errno set: ELOOP for a link, EISDIR for a folder, EINVAL for
// another kind.
int host_open_regular_fd(const char* path, int flags, unsigned permissions = 0666);
// The same as a buffered stream in fopen's mode how ("rb", "wb+", ...) that
// matches the flags; null when refused.
std::FILE* host_open_regular(const char* path, int flags, const char* how);
// A regular file for reading ("rb"); null when missing, refused or unreadable.
std::FILE* host_open_read(const char* path);
// The whole of a regular file of at most max_bytes bytes into out; false
// (and out empty) when it is missing, refused, unreadable or longer.
bool host_read_file(const char* path, std::size_t max_bytes, std::string& out);

// True when every folder of path below base (path begins with base) that
// exists is a folder itself, not a link to one, nor anything else. Folders
// still missing do not count: whoever creates them creates real ones.
bool host_folders_unlinked(const char* base, const char* path);
