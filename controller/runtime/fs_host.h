// Host side of the flash file system: name mapping, path building and the
// folder operations. Used only by the flash layer (and its tests). Callers
// hold the port's host-call guard.
#pragma once

#include <string>
#include <vector>

#include "controller/runtime/fw_types.h"

// The running executable's folder without a trailing '/'; false (and "") when
// it cannot be found or does not fit.
bool fs_host_exe_folder(char* out, u32 capacity);
// Creates every folder along path; existing folders are no error.
bool fs_host_make_dirs(const char* path);
// Deletes everything inside a folder (symbolic links are removed, never
// followed), and the folder itself when remove_self.
bool fs_host_remove_tree(const char* path, bool remove_self);
// A regular file; a symbolic link is never followed (a link is no file).
bool fs_host_exists(const char* path);
// True for a regular file (not a link); *size = its length, FS_SIZE_UNKNOWN
// past 32 bits.
bool fs_host_file_size(const char* path, u32* size);
// The name of a replacing write's temporary file: "." + target name +
// FS_TEMP_MARKER + FS_TEMP_RANDOM letters and digits.
bool fs_host_is_temp_name(const char* name);
// Deletes the temporary files of replacing writes that an interrupted save
// left in folder (regular files with such a name, nothing else); the count.
u32 fs_host_remove_temps(const char* folder);
// The *iterator-th regular, non-hidden file of folder, in byte order of the
// names, whose name matches the extension ("*" matches all); on success
// *iterator = index + 1 and out (capacity bytes) receives the host name.
bool fs_host_find_nth(const char* folder, const char* extension, u32* iterator, char* out,
                      u32 capacity);
// The regular (not linked), non-hidden files of folder whose names match the extension
// ("*" matches all), sorted in byte order; false when the folder cannot be read.
bool fs_host_list(const char* folder, const char* extension, std::vector<std::string>* out);

// Controller name to host name: an 11-character name with a blank at index 7
// is base (up to its first blank) + '.' + extension (trailing blanks dropped,
// no dot when it is blank); any other name stands as it is. False when the
// result does not fit.
bool fs_name_to_host(const char* name, char* out, u32 capacity);
// Host name to the 11-character short name (out holds 12 bytes); false for a
// name beginning with '0'.
bool fs_name_from_host(const char* host_name, char* out);
// True for a name that stays inside its folder: not empty, no '/', '\\' or
// ':', no "..", no leading '.', no control character.
bool fs_host_name_safe(const char* host_name);
// base + '/' + name (no doubled separator); false on null or overflow.
bool fs_join_path(char* out, u32 capacity, const char* base, const char* name);
// The host path of a controller name in a mounted partition; false for a bad
// index, an unmounted partition or an unsafe name.
bool fs_host_path(char* out, u32 capacity, i32 partition, const char* name);
