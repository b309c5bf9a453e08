#include "tests/e2e/headless.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/stage.h"

namespace {
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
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
  std::string cmd = "cd " + quoted(base.path()) + " && " + quoted(TVX_HEADLESS) + " --base " +
                    quoted(base.path());
  for (const std::string& a : extra_args) cmd += " " + quoted(a);
  cmd += " script.txt 2> " + quoted(base / "stderr.txt");
  int rc = std::system(cmd.c_str());
  HeadlessRun run;
  run.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  run.stderr_text = read_file(base / "stderr.txt");
  return run;
}

nlohmann::json read_json(const std::string& path) {
  std::string text = read_file(path);
  return nlohmann::json::parse(text, nullptr, false);
}
