// langgen: builds the controller's language files, or checks existing ones.
//   langgen --src data/lang --out <sys folder>   build, check, write all twelve files
//   langgen --src data/lang --lint <folder>      check the files found in a folder
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/langgen/langgen.h"

using namespace langgen;

namespace {

// Gives main its exit code 2 for a bad command line, apart from 1 for reported problems and 0 for
// success.
int usage() {
  std::fprintf(stderr, "usage: langgen --src DIR (--out DIR | --lint DIR)\n");
  return 2;
}

// Binary mode keeps the CR LF bytes as they were generated; a text-mode stream on Windows would
// expand each LF once more. An existing file is replaced.
bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string src, out, lint_dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--src") == 0) src = argv[i + 1];
    else if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    else if (std::strcmp(argv[i], "--lint") == 0) lint_dir = argv[i + 1];
    else return usage();
  }
  // Exactly one of --out and --lint must be given: the two empty() results are equal both when
  // neither and when both are set.
  if (src.empty() || out.empty() == lint_dir.empty()) return usage();

  Diag d;
  Manifest m;
  std::vector<int> alarms;
  // The return values are not needed here, as problems land in d and make the run end with 1.
  load_manifest(src + "/viewlang-manifest.txt", &m, &d);
  load_alarm_numbers(src + "/alarm-numbers.txt", &alarms, &d);

  for (Lang lang : {Lang::ENG, Lang::CHI}) {
    FileSet files;
    // Separate lists per language, so that an error in the ENG files does not keep the CHI files
    // from being built, checked and written.
    Diag gen;
    if (!out.empty()) {
      generate(src, lang, &files, &gen);
      d.errors.insert(d.errors.end(), gen.errors.begin(), gen.errors.end());
    } else {
      const char* bases[] = {"ViewLang", "CncDiag", "ParMean", "Alarm", "PlcState", "PlcValue"};
      for (const char* base : bases) {
        std::string name = std::string(base) + lang_ext(lang);
        std::ifstream in(lint_dir + "/" + name, std::ios::binary);
        if (!in) continue;  // reported as missing by the check
        std::ostringstream s;
        s << in.rdbuf();
        files[name] = s.str();
      }
    }
    // A set that failed to build is not linted. With --lint nothing is generated, so gen stays
    // empty and the check runs.
    if (!gen.ok()) continue;
    Diag checks;
    lint(files, lang, m, alarms, &checks);
    d.errors.insert(d.errors.end(), checks.errors.begin(), checks.errors.end());
    // No file of a language is written unless its whole set passes.
    if (!checks.ok() || out.empty()) continue;
    for (const auto& f : files) {
      if (!write_file(out + "/" + f.first, f.second)) d.add(out + "/" + f.first, 0, "cannot be written");
    }
  }
  for (const auto& e : d.errors) std::fprintf(stderr, "langgen: %s\n", e.c_str());
  return d.ok() ? 0 : 1;
}
