// ldxgen: the ladder source to the ladder file.
//   ldxgen --src ladder.src --keys machine-keys.txt --symbols plc-symbols.txt --out plc.ldx
// Prints the worst-case step counts of both levels; any problem fails.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/ldxgen/ldxgen.h"

// Runs the stages in order over one shared error list. Parsing, checking and writing are skipped
// once that list holds something, while the alarm numbers are read regardless, so their problems
// show up in the same run. Returns 0 on success, 1 for problems, 2 for wrong usage.
int main(int argc, char** argv) {
  std::string src, keys_path, symbols, out;
  // Options come in pairs. Since argc must be 9, there are exactly four pairs, so a repeated or
  // unknown option leaves another path empty and ends in the usage text.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--src") == 0) src = argv[i + 1];
    else if (std::strcmp(argv[i], "--keys") == 0) keys_path = argv[i + 1];
    else if (std::strcmp(argv[i], "--symbols") == 0) symbols = argv[i + 1];
    else if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    else src.clear();
  }
  if (src.empty() || keys_path.empty() || symbols.empty() || out.empty() || argc != 9) {
    std::fprintf(stderr, "usage: ldxgen --src FILE --keys FILE --symbols FILE --out FILE\n");
    return 2;
  }
  std::vector<std::string> errors;
  keymap::Table keys;
  keymap::load(keys_path, &keys, &errors);
  std::ifstream in(src, std::ios::binary);
  std::ostringstream text;
  if (!in) errors.push_back(src + ": cannot be read");
  text << in.rdbuf();
  ldxgen::Program program;
  ldxgen::Report report;
  if (errors.empty()) ldxgen::parse_source(src, text.str(), keys, &program, &errors);
  // Has to come before check, which looks up a number for the A bits the ladder writes.
  ldxgen::read_alarm_numbers(symbols, &program.a_bit_numbers, &errors);
  if (errors.empty()) ldxgen::check(src, program, &report, &errors);
  if (errors.empty()) {
    // Opened after the checks, so a refused source leaves an existing output file untouched.
    // Binary mode keeps the CR LF as built.
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    std::string ldx = ldxgen::write_ldx(program);
    o.write(ldx.data(), static_cast<std::streamsize>(ldx.size()));
    if (!o) errors.push_back(out + ": cannot be written");
  }
  for (const std::string& e : errors) std::fprintf(stderr, "ldxgen: %s\n", e.c_str());
  if (!errors.empty()) return 1;
  std::printf("ldxgen: %d instructions; worst case level 1 %d steps (budget %d), level 2 %d steps\n",
              report.instructions, report.level1_worst, ldxgen::LEVEL1_BUDGET, report.level2_worst);
  return 0;
}
