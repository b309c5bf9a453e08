// turnvex-headless: runs the firmware without the shell and drives it from a
// step script. See the README for the steps and the state dump.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "controller/firmware/fw.h"
#include "controller/runtime/port.h"
#include "controller/runtime/fs.h"
#include "tools/headless/machine_consumer.h"
#include "tools/headless/runner.h"
#include "tools/headless/script.h"
#include "tools/headless/soak.h"
#include "tools/headless/trace.h"

namespace {

constexpr char kProgram[] = "turnvex-headless";

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: %s [--base DIR] [--realtime] [--turret-pace TICKS] [SCRIPT]\n"
               "       %s --base DIR --soak TICKS [--seed N]\n"
               "  --base DIR            folder that stands for the executable's folder (nvram/, nflash/)\n"
               "  --realtime            run on the real 4 ms tick instead of manual ticks\n"
               "  --turret-pace TICKS   ticks the turret animation takes per 90-degree step (%u)\n"
               "  --soak TICKS          random keys for TICKS ticks instead of a script, then a report\n"
               "  --seed N              the soak's random seed (1)\n"
               "  SCRIPT                step script; standard input when absent or \"-\"\n",
               kProgram, kProgram, CONSUMER_DEFAULT_TURRET_PACE);
}

// Ends the process at once for a firmware whose task never yielded, which fw_stop could not stop
// cleanly. _Exit runs no destructors or exit handlers and need not flush stdio, so both streams
// are flushed first to keep the last messages.
[[noreturn]] void abandon(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// Reads and checks the whole script before anything runs; false after the
// message.
bool read_script(const std::string& path, const std::string& name, std::vector<Step>& steps) {
  std::string text;
  if (path == "-") {
    std::ostringstream ss;
    ss << std::cin.rdbuf();
    text = ss.str();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read script \"%s\"\n", kProgram, path.c_str());
      return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  int bad_line = 0;
  std::string error;
  // On failure bad_line and error hold the place and reason for the message; name is what the user
  // sees, "<stdin>" for "-".
  if (!parse_script(text, steps, bad_line, error)) {
    std::fprintf(stderr, "%s: %s line %d: %s\n", kProgram, name.c_str(), bad_line, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Everything that can be refused is checked before fw_start, so those exits return 2 with nothing
// to shut down. After the start, a failing step gives 1, a finished script 0, and a soak returns
// its own status.
int main(int argc, char** argv) {
  std::string base;
  std::string script_path = "-";
  bool realtime = false;
  bool have_script = false;
  bool soak = false;
  SoakOptions soak_options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--base") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: --base needs a folder\n", kProgram);
        return 2;
      }
      base = argv[++i];
    } else if (a == "--realtime") {
      realtime = true;
    } else if (a == "--turret-pace") {
      std::int64_t pace = -1;
      // The test for a following argument comes first, so argv is not read past its end. The range
      // is checked before the cast to u32: 0 and 100000 pass, -1 and 100001 are refused.
      if (i + 1 >= argc || !parse_integer(argv[i + 1], pace) || pace < 0 || pace > 100000) {
        std::fprintf(stderr, "%s: --turret-pace needs a number of ticks (0 to 100000)\n", kProgram);
        return 2;
      }
      // Steps over the number just used; otherwise the next round would take it for the script
      // path.
      ++i;
      consumer_set_turret_pace(static_cast<u32>(pace));
    } else if (a == "--soak" || a == "--seed") {
      std::int64_t n = -1;
      // The lower limit depends on the option: "--soak 0" is refused, "--seed 0" is accepted.
      // Negative numbers fail for both, so the casts to unsigned below cannot wrap.
      if (i + 1 >= argc || !parse_integer(argv[i + 1], n) || n < (a == "--soak" ? 1 : 0)) {
        std::fprintf(stderr, "%s: %s needs a number\n", kProgram, a.c_str());
        return 2;
      }
      ++i;
      if (a == "--soak") {
        soak = true;
        soak_options.ticks = static_cast<std::uint64_t>(n);
      } else {
        soak_options.seed = static_cast<std::uint64_t>(n);
      }
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (!have_script && (a == "-" || a[0] != '-')) {
      // Only one script is taken; a second one falls through to the unexpected-argument error.
      script_path = a;
      have_script = true;
    } else {
      std::fprintf(stderr, "%s: unexpected argument \"%s\"\n", kProgram, a.c_str());
      usage(stderr);
      return 2;
    }
  }

  // Tested after the loop, so the options may come in any order.
  if (soak && (have_script || realtime || base.empty())) {
    // The soak types into programs and saves them: never in the build's own folder.
    std::fprintf(stderr, "%s: --soak needs --base DIR and takes no script and no --realtime\n", kProgram);
    return 2;
  }

  std::string script_name = script_path == "-" ? "<stdin>" : script_path;
  std::vector<Step> steps;
  // A soak skips this, so it does not wait on standard input.
  if (!soak && !read_script(script_path, script_name, steps)) return 2;

  if (!base.empty()) {
    struct stat st {};
    // stat follows links, so a link to a folder is accepted.
    if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "%s: base folder \"%s\" is not a folder\n", kProgram, base.c_str());
      return 2;
    }
    // Set before fw_start, so that the firmware already starts on this folder.
    fs_set_base_folder(base.c_str());
  }

  Runner runner;
  runner.realtime = realtime;
  // The port's mode and runner.realtime must agree, because Runner chooses between the manual and
  // the real-tick calls by its own flag.
  port_set_mode(realtime ? PORT_MODE_REALTIME : PORT_MODE_MANUAL);
  fw_start();

  if (soak) {
    const int status = run_soak(soak_options, runner);
    // A stuck run keeps the soak's status but leaves without fw_stop.
    if (runner.stuck) abandon(status);
    fw_stop();
    return status;
  }

  // Steps run in script order and the first failure ends the run; why is fresh for each step.
  for (const Step& step : steps) {
    std::string why;
    if (!step.def->run(step, runner, why)) {
      std::fprintf(stderr, "%s: %s line %d: %s: %s\n", kProgram, script_name.c_str(), step.line,
                   step.def->word, why.c_str());
      // Closed before the stuck test, because abandon skips all later cleanup.
      trace_close();
      records_close();
      if (runner.stuck) abandon(1);
      fw_stop();
      return 1;
    }
  }
  trace_close();
  records_close();
  fw_stop();
  return 0;
}
