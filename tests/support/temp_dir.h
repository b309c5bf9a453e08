// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  // Under parent instead (the folder must exist).
  explicit TempDir(const std::string& parent);
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

 private:
  std::string path_;
};

// Reads a whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);
// Writes a whole file, creating its folders.
void write_file(const std::string& path, const std::string& bytes);
