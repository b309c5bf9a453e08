/*
 * Runs the headless program as a child process on a test's base folder and turns the files it
 * leaves there into values to compare. Programs must be put in the folder before run_headless, and
 * the readers come after it, since they parse what that run wrote. No reader reports a file it
 * cannot open as a test failure, so callers check the exit status and the sizes first.
 */
#include "tests/e2e/headless.h"

#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/stage.h"

namespace {
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes
      // 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}
}  // namespace

HeadlessRun run_headless(const TempDir& base, const std::string& script,
                         const std::vector<std::string>& extra_args) {
  stage_system_files(base.path());
  write_file(base / "script.txt", script);
  // The shell changes into the base folder first, so relative names, script.txt among them,
  // resolve there.
  std::string cmd = "cd " + quoted(base.path()) + " && " + quoted(TVX_HEADLESS) + " --base " +
                    quoted(base.path());
  for (const std::string& a : extra_args) cmd += " " + quoted(a);
  cmd += " script.txt 2> " + quoted(base / "stderr.txt");
  int rc = std::system(cmd.c_str());
  HeadlessRun run;
  // -1 means that the shell could not be started or did not exit normally; otherwise this is the
  // command's exit code.
  run.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  run.stderr_text = read_file(base / "stderr.txt");
  return run;
}

nlohmann::json read_json(const std::string& path) {
  std::string text = read_file(path);
  // With exceptions off, bad or empty text gives a discarded value instead of a throw.
  return nlohmann::json::parse(text, nullptr, false);
}

void put_program(const TempDir& base, const char* name, const std::string& text) {
  std::filesystem::create_directories(base / "nflash/rl270e/user");
  write_file(base / (std::string("nflash/rl270e/user/") + name + ".CNC"), text);
}

// The data goes out as four bytes, lowest first: 1000 becomes 232, 3, 0, 0, and -1 becomes four
// times 255. Bit 7 is set last, when code and data are already in place.
std::string pax_command_steps(int base, int code, long data, int toggle) {
  std::string s = "set G" + std::to_string(base + 1) + " " + std::to_string(code) + "\n";
  for (int i = 0; i < 4; ++i) {
    s += "set G" + std::to_string(base + 4 + i) + " " +
         std::to_string((static_cast<unsigned long>(data) >> (8 * i)) & 0xFF) + "\n";
  }
  return s + "set G" + std::to_string(base) + ".7 " + std::to_string(toggle) + "\n";
}

std::vector<TraceRow> read_trace(const TempDir& base, const char* name) {
  std::vector<TraceRow> rows;
  std::ifstream in(base / name);
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string cell;
    std::vector<long long> v;
    while (std::getline(ss, cell, ',')) {
      try {
        v.push_back(std::stoll(cell));
      } catch (...) {
        // A cell that is no number counts as 0, so the cells after it keep their columns.
        v.push_back(0);
      }
    }
    if (v.size() < 8) continue;
    rows.push_back({static_cast<long>(v[0]), static_cast<int>(v[1]), static_cast<long>(v[2]), static_cast<long>(v[3]),
                    static_cast<long>(v[4]), static_cast<long>(v[5]), static_cast<long>(v[6]),
                    static_cast<long>(v[7]), v.size() > 8 ? v[8] : -1});
  }
  return rows;
}

std::vector<RecordRow> read_records(const TempDir& base, const char* name) {
  std::vector<RecordRow> rows;
  std::ifstream in(base / name);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> c;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) c.push_back(cell);
    // Cell 20 is the last one read, so shorter lines are skipped; cells 5 to 9 are not used.
    if (c.size() < 21) continue;
    RecordRow r{};
    r.tick = std::stol(c[0]);
    r.line = std::stoi(c[1]);
    r.letter = c[2].empty() ? ' ' : c[2][0];
    r.code = std::stoi(c[3]);
    r.arg = std::stol(c[4]);
    for (int n = 0; n < 10; ++n) r.words[n] = std::stol(c[10 + n]);
    r.index_in_block = std::stoi(c[20]);
    rows.push_back(r);
  }
  return rows;
}

std::vector<unsigned> read_lcd_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Must be set before the buffer is sized: PNG_IMAGE_SIZE depends on the format, here three bytes
  // a pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  std::vector<unsigned> out(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = (unsigned(rgb[3 * i]) << 16) | (unsigned(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
  return out;
}
