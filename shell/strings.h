// The shell's string table: texts by their resource number.
#pragma once

constexpr int IDS_MAIN_TITLE = 128;     // main window title
constexpr int IDS_APP_TITLE = 57344;    // application title

// The text of a string resource (UTF-8), or "" for an unknown number.
const char* ShellString(int id);
