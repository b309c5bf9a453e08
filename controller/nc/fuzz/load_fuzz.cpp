// Fuzz target of the run task's program loader: any bytes as the program
// file of a run. The loaded lines must be the file's lines as the editor
// reads them (the editor's block n is the run's line n, so the cursor can
// follow execution): NUL bytes dropped, CR LF, a lone CR or a lone LF ending
// a line, a last line without its end kept. Each row holds its line whole
// and CR LF. A program is refused whole, with alarm 1, at its first line
// longer than a row (the alarm's info names that line from 1) or when it has
// more lines than the buffer (info 0): no block ever runs cut. The sequence
// and loop-label searches then run over what was loaded.
// No task is needed: the loader only locks the scheduler, which does nothing
// before the kernel runs, so each input costs a file write and a read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller/nc/run_task.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/memory_flash.h"

namespace {

TempDir* s_dir;
std::string s_file;
size_t s_rows_used = NC_PROG_LINES;

[[noreturn]] void fail(const char* what, size_t line) {
  std::fprintf(stderr, "loader fault: %s (line %zu)\n", what, line);
  std::abort();
}

struct Span {
  const char* text;
  size_t size;
};

// The harness's own work stays out of the coverage: its branches are no
// paths of the loader, and in the debug build they cost more than the load.
#define HARNESS __attribute__((no_sanitize("coverage")))

// The expected lines, up to the first where the loader must stop.
Span s_lines[NC_PROG_LINES + 1];
char* s_clean;
size_t s_clean_size;

// The file's lines by the editor's reading rules: NUL bytes dropped first (so
// CR NUL LF is one line end), then CR LF, a lone CR or a lone LF end a line.
// Spans into s_clean, found with memchr, up to the first line longer than a
// row or the first beyond the buffer; returns their number.
HARNESS size_t expected_lines(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (size > s_clean_size) {
    std::free(s_clean);
    s_clean = static_cast<char*>(std::malloc(size));
    s_clean_size = size;
  }
  size_t kept = size;
  if (std::memchr(data, 0, size) == nullptr) {
    std::memcpy(s_clean, data, size);
  } else {
    kept = 0;
    for (size_t i = 0; i < size; ++i)
      if (data[i] != 0) s_clean[kept++] = static_cast<char>(data[i]);
  }
  const char* p = s_clean;
  const char* end = p + kept;
  // The next CR and LF at or after p (end when there is none), each searched
  // again only once p has passed it.
  auto next = [&end](const char* from, char c) HARNESS {
    const void* at = std::memchr(from, c, static_cast<size_t>(end - from));
    return at != nullptr ? static_cast<const char*>(at) : end;
  };
  const char* cr = next(p, '\r');
  const char* lf = next(p, '\n');
  size_t n = 0;
  while (p < end && n <= NC_PROG_LINES) {
    if (cr < p) cr = next(p, '\r');
    if (lf < p) lf = next(p, '\n');
    const char* stop = cr < lf ? cr : lf;
    s_lines[n++] = {p, static_cast<size_t>(stop - p)};  // at end: a last line without its end
    if (stop == end || s_lines[n - 1].size > NC_PROG_LINE_TEXT) break;
    p = stop + (stop[0] == '\r' && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
  }
  return n;
}

}  // namespace

extern "C" HARNESS int LLVMFuzzerInitialize(int*, char***) {
  s_dir = mount_memory_flash();
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  s_file = s_dir->path() + "/nflash/rl270e/user/O0001.CNC";
  return 0;
}

extern "C" HARNESS int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  write_file(s_file, std::string(reinterpret_cast<const char*>(data), size));
  // No alarm from the input before (the alarm lists' pools come from the
  // kernel, so both start afresh).
  if (g_alm_cnc_count != 0) {
    os_kernel_init();
    alm_init();
  }
  // The run task clears the rows before a load; a row the load leaves must
  // not hold an earlier input's text. Only the rows the last input could
  // reach are cleared: a loop over all 9,999 would cost more than the load.
  for (size_t i = 0; i < s_rows_used; ++i) g_prog_lines[i][0] = 0;
  const u16 count = nc_load_program_file("O0001");
  g_prog_line_count = count;

  const size_t lines = expected_lines(data, size);
  // The loader writes at most one row past the lines it reads.
  s_rows_used = std::min<size_t>(lines + 1, NC_PROG_LINES);
  // Where the loader must stop: the first line too long for a row (its
  // characters are read before its end), or the first beyond the buffer.
  for (size_t i = 0; i < lines; ++i) {
    const bool too_long = s_lines[i].size > NC_PROG_LINE_TEXT;
    if (!too_long && i < NC_PROG_LINES) continue;
    u32 info = 0;
    char text[ALM_TEXT_LEN] = {};
    if (count != 0 || g_prog_lines[0][0] != 0) fail("a program that does not fit was loaded", i);
    if (!alm_get_info(NC_ALM_NO_PROGRAM, &info, text)) fail("a program that does not fit raised no alarm", i);
    if (info != (too_long ? i + 1 : 0)) fail("the alarm does not name the refused line", i);
    return 0;
  }
  if (count != lines) fail("the line count is not the file's", count);
  for (size_t i = 0; i < count; ++i) {
    const char* row = g_prog_lines[i];
    const size_t len = strnlen(row, NC_PROG_LINE_BYTES);
    if (len == NC_PROG_LINE_BYTES) fail("a row without its terminator", i);
    if (len < 2 || row[len - 2] != '\r' || row[len - 1] != '\n') fail("a row without its CR LF", i);
    if (len - 2 != s_lines[i].size || std::memcmp(row, s_lines[i].text, s_lines[i].size) != 0)
      fail("a row is not the file's line", i);
  }
  if (count < NC_PROG_LINES && g_prog_lines[count][0] != 0) fail("the program does not end after its lines", count);

  // The searches a run makes in the loaded lines, for numbers taken from the
  // input, so that they meet the text they look for.
  if (count > 0) {
    const i32 n = size >= 2 ? (data[0] << 8 | data[1]) % 10000 : 0;
    const u16 found = nc_find_sequence(n);
    if (found >= count && found != 0) fail("a sequence number found past the program", found);
    for (i32 mode = 1; mode <= 2; ++mode) {
      g_cur_line = static_cast<u16>(size > 2 ? data[2] % count : 0);
      const u16 at = nc_find_do_label(size > 3 ? data[3] % 10 : 1, mode);
      if (at > count) fail("a loop label found past the program", at);
    }
  }
  return 0;
}
