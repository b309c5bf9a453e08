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
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controller/nc/run_task.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/fs.h"
#include "controller/runtime/os_kernel.h"
#include "controller/runtime/port.h"
#include "tests/support/temp_dir.h"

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

// The file's lines by the editor's reading rules: NUL bytes dropped first (so
// CR NUL LF is one line end), then CR LF, a lone CR or a lone LF end a line.
// Spans into `clean`; found with memchr, as a loop over every byte would
// cost more than the load itself.
std::vector<Span> expected_lines(const uint8_t* data, size_t size, std::string& clean) {
  clean.assign(reinterpret_cast<const char*>(data), size);
  if (std::memchr(clean.data(), 0, clean.size()) != nullptr)
    clean.erase(std::remove(clean.begin(), clean.end(), '\0'), clean.end());
  std::vector<Span> lines;
  lines.reserve(64);
  const char* p = clean.data();
  const char* end = p + clean.size();
  // The next CR and LF at or after p (end when there is none), each searched
  // again only once p has passed it.
  auto next = [&end](const char* from, char c) {
    const void* at = std::memchr(from, c, static_cast<size_t>(end - from));
    return at != nullptr ? static_cast<const char*>(at) : end;
  };
  const char* cr = next(p, '\r');
  const char* lf = next(p, '\n');
  while (p < end) {
    if (cr < p) cr = next(p, '\r');
    if (lf < p) lf = next(p, '\n');
    const char* stop = std::min(cr, lf);
    if (stop == end) {
      lines.push_back({p, static_cast<size_t>(end - p)});  // a last line without its end
      break;
    }
    lines.push_back({p, static_cast<size_t>(stop - p)});
    p = stop + (stop[0] == '\r' && stop + 1 < end && stop[1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  struct stat st {};
  s_dir = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? new TempDir("/dev/shm") : new TempDir();
  fs_set_base_folder(s_dir->path().c_str());
  fs_set_root_name("rl270e");
  fs_mount();
  port_set_mode(PORT_MODE_MANUAL);
  os_kernel_init();
  alm_init();
  s_file = s_dir->path() + "/nflash/rl270e/user/O0001.CNC";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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

  std::string clean;
  const std::vector<Span> lines = expected_lines(data, size, clean);
  // The loader writes at most one row past the file's lines.
  s_rows_used = std::min<size_t>(lines.size() + 1, NC_PROG_LINES);
  // Where the loader must stop: the first line too long for a row (its
  // characters are read before its end), or the first beyond the buffer.
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool too_long = lines[i].size > NC_PROG_LINE_TEXT;
    if (!too_long && i < NC_PROG_LINES) continue;
    u32 info = 0;
    char text[ALM_TEXT_LEN] = {};
    if (count != 0 || g_prog_lines[0][0] != 0) fail("a program that does not fit was loaded", i);
    if (!alm_get_info(NC_ALM_NO_PROGRAM, &info, text)) fail("a program that does not fit raised no alarm", i);
    if (info != (too_long ? i + 1 : 0)) fail("the alarm does not name the refused line", i);
    return 0;
  }
  if (count != lines.size()) fail("the line count is not the file's", count);
  for (size_t i = 0; i < count; ++i) {
    const char* row = g_prog_lines[i];
    const size_t len = strnlen(row, NC_PROG_LINE_BYTES);
    if (len == NC_PROG_LINE_BYTES) fail("a row without its terminator", i);
    if (len < 2 || row[len - 2] != '\r' || row[len - 1] != '\n') fail("a row without its CR LF", i);
    if (len - 2 != lines[i].size || std::memcmp(row, lines[i].text, lines[i].size) != 0)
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
