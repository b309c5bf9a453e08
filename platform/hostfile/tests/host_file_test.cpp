// Opening the simulator's files: regular files only, links never followed,
// pipes and devices never waited on.
#include "platform/hostfile/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace stdfs = std::filesystem;

namespace {

// What can stand at a file's name, each in a temporary folder.
struct Place {
  // Declared before outside, whose initialiser uses it: members are built in the order of
  // declaration.
  TempDir dir;
  std::string outside = dir / "outside.txt";
  Place() {
    write_file(outside, "elsewhere");
    write_file(dir / "file", "12345");
    stdfs::create_symlink(outside, dir / "link");
    // The target is not created here, so if it exists later, an open has followed the link.
    stdfs::create_symlink(dir / "none", dir / "dangling");
    stdfs::create_directory(dir / "folder");
    ::mkfifo((dir / "fifo").c_str(), 0600);
  }
};

// Takes each kind of place through host_entry, the stream, the whole read and a truncating open.
// Nothing writes to the fifo, so a plain blocking open for reading would hang the test.
TEST(HostFile, OnlyARegularFileOpensAndNothingElseIsFollowedOrWaitedOn) {
  Place p;
  const struct {
    std::string path;
    HostEntry entry;
    bool opens;
  } cases[] = {
      {p.dir / "file", HostEntry::regular, true},     {p.dir / "link", HostEntry::other, false},
      {p.dir / "dangling", HostEntry::other, false},  {p.dir / "folder", HostEntry::other, false},
      {p.dir / "fifo", HostEntry::other, false},      {"/dev/zero", HostEntry::other, false},
      {p.dir / "missing", HostEntry::missing, false},
  };
  // Within a pass the reads come before the truncating open, which empties file and creates
  // missing; the expected entry and text hold only in this order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(host_entry(c.path.c_str()), c.entry);
    std::FILE* f = host_open_read(c.path.c_str());
    EXPECT_EQ(f != nullptr, c.opens);
    if (f != nullptr) std::fclose(f);
    // Filled beforehand, so that an empty text after a refusal shows it was cleared and not just
    // left alone.
    std::string text = "left over";
    EXPECT_EQ(host_read_file(c.path.c_str(), 100, text), c.opens);
    EXPECT_EQ(text, c.opens ? "12345" : "");
    // Opening for writing neither truncates what the link names nor creates it.
    const int fd = host_open_regular_fd(c.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    // A missing name opens here too, because O_CREAT makes it.
    EXPECT_EQ(fd >= 0, c.opens || c.entry == HostEntry::missing);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(read_file(p.outside), "elsewhere");
  EXPECT_FALSE(stdfs::exists(p.dir / "none"));
  // A descriptor of a regular file blocks again as usual.
  const int fd = host_open_regular_fd((p.dir / "file").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
}

// The file holds five bytes: a bound of 5 takes it whole, while 4 refuses it and leaves text
// empty, not cut to four bytes.
TEST(HostFile, AWholeReadHoldsToItsBound) {
  Place p;
  std::string text;
  EXPECT_TRUE(host_read_file((p.dir / "file").c_str(), 5, text));
  EXPECT_EQ(text, "12345");
  EXPECT_FALSE(host_read_file((p.dir / "file").c_str(), 4, text));
  EXPECT_EQ(text, "");
}

// The walk stops at the first folder that decides the answer: nvram/rl270e fails at nvram, a link,
// before rl270e is looked up, and plain/sub fails at plain, a file. The base itself passes, as
// there is nothing below it to check.
TEST(HostFile, FoldersBelowTheBaseMustBeFoldersThemselves) {
  TempDir base;
  TempDir elsewhere;
  stdfs::create_directories(base / "nflash/rl270e/sys");
  stdfs::create_directory_symlink(elsewhere.path(), base / "nflash/rl270e/user");
  stdfs::create_directory_symlink(elsewhere.path(), base / "nvram");
  write_file(base / "plain", "x");
  const struct {
    std::string path;
    bool unlinked;
  } cases[] = {
      {base / "nflash/rl270e/sys", true},
      {base / "nflash/rl270e/user2", true},  // not made yet
      {base / "nflash/rl270e/user", false},
      {base / "nvram/rl270e", false},
      {base / "plain/sub", false},
      {base.path(), true},
      {elsewhere / "x", false},  // not below the base
  };
  for (const auto& c : cases) EXPECT_EQ(host_folders_unlinked(base.path().c_str(), c.path.c_str()), c.unlinked) << c.path;
}

}  // namespace
