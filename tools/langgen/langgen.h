// Builds the controller's language files from the UTF-8 sources under
// data/lang and checks them. The output is what the firmware reads from the
// system partition: CR LF lines, ".ENG" files in ASCII and ".CHI" files in
// GB2312 (converted with iconv; a character outside GB2312 is an error).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace langgen {

// Collected problems, each "file:line: message"; empty means all is well.
struct Diag {
  std::vector<std::string> errors;
  void add(const std::string& where, int line, const std::string& msg);
  bool ok() const { return errors.empty(); }
};

enum class Lang { ENG, CHI };
const char* lang_ext(Lang lang);  // ".ENG", ".CHI"
const char* lang_dir(Lang lang);  // "eng", "chi"

// The six files of one language, by file name (e.g. "ViewLang.ENG"), as bytes.
using FileSet = std::map<std::string, std::string>;

// One text of a ViewLang section as the pages use it.
struct ViewEntry {
  int width = 0;       // widest text in 8-pixel cells (bytes); 0 for unused
  std::string format;  // "-" plain, "x" unused (must be empty), else printf kinds ("ss", "d", "ddd")
  std::string use;     // what the page does with it
};

// What the pages read from ViewLang: entry counts per section and the rules
// each text must keep.
struct Manifest {
  std::vector<std::vector<ViewEntry>> sections;     // by section number
  std::vector<std::pair<int, std::pair<int, int>>> equal_pairs;  // section, (entry, entry) of equal length
  std::vector<std::pair<int, int>> clock_formats;   // (section, entry) of the date format
  int max_texts = 512;                              // the firmware's table sizes
  int max_pool = 16000;
};

bool load_manifest(const std::string& path, Manifest* m, Diag* d);
// Alarm numbers the firmware raises ("500-999" ranges allowed).
bool load_alarm_numbers(const std::string& path, std::vector<int>* out, Diag* d);

// Converts one UTF-8 line to the file encoding of lang.
bool encode_line(Lang lang, const std::string& utf8, std::string* out, std::string* err);

// The machine-key table beside the language sources: src_dir/../panel/machine-keys.txt.
std::string key_table_path(const std::string& src_dir);

// Builds the six files of lang from the sources in src_dir (data/lang) and
// the machine-key table.
bool generate(const std::string& src_dir, Lang lang, FileSet* out, Diag* d);

// Checks the six files of one language.
void lint(const FileSet& files, Lang lang, const Manifest& m, const std::vector<int>& alarms, Diag* d);

// Checks of single files (exposed for the tests).
void lint_line_ends(const std::string& name, const std::string& bytes, Diag* d);
void lint_view(const std::string& name, const std::string& bytes, const Manifest& m, Diag* d);
void lint_diag(const std::string& name, const std::string& bytes, Diag* d);
void lint_param(const std::string& name, const std::string& bytes, Diag* d);
void lint_alarm(const std::string& name, const std::string& bytes, const std::vector<int>& numbers, Diag* d);
void lint_plc_state(const std::string& name, const std::string& bytes, Diag* d);
void lint_plc_value(const std::string& name, const std::string& bytes, Diag* d);

// Lines of a CR LF file without their ends.
std::vector<std::string> split_crlf(const std::string& bytes);

}  // namespace langgen
