/*
 * Scans a small constant table for the number; the returned pointers are string literals, so they
 * stay valid throughout.
 */
#include "shell/strings.h"

namespace {

struct ShellStringEntry {
  int id;
  const char* text;
};

const ShellStringEntry kStrings[] = {
    {IDS_MAIN_TITLE, "TVX数控模拟软件(RL270e)"},
    {IDS_APP_TITLE, "Turnvex"},
};

}  // namespace

const char* ShellString(int id) {
  for (const ShellStringEntry& s : kStrings) {
    if (s.id == id) return s.text;
  }
  return "";
}
