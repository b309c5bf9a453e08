// Fuzz target of the header-comment reader: any bytes as a program file. The
// comment holds at most 20 bytes and its terminator, never ends in half a
// two-byte character, and the size is the file's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/support/job_task.h"
#include "controller/program/program_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  job_task::setup();
  write_file(job_task::user_path("O0001.CNC"), std::string(reinterpret_cast<const char*>(data), size));
  char comment[PRG_COMMENT_MAX + 1 + 8];
  std::memset(comment, 0x55, sizeof comment);
  u32 file_size = 0;
  job_task::run([&] { prg_read_comment("O0001.CNC", comment, &file_size); });
  const void* end = std::memchr(comment, 0, PRG_COMMENT_MAX + 1);
  if (end == nullptr) std::abort();
  for (size_t i = PRG_COMMENT_MAX + 1; i < sizeof comment; ++i)
    if (comment[i] != 0x55) std::abort();
  const size_t len = static_cast<const char*>(end) - comment;
  size_t high = 0;
  for (size_t i = 0; i < len; ++i) high += static_cast<u8>(comment[i]) >= 128;
  if (len > 0 && static_cast<u8>(comment[len - 1]) >= 128 && high % 2 != 0) std::abort();
  if (file_size != size) std::abort();
  return 0;
}
