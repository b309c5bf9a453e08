// The program's string table: texts by their resource number. The shell owns
// it; it lives here, below the scene, because the 3D view's windows show its
// texts too.
#pragma once

constexpr int IDS_SOCKET_FAILED = 104;  // unused: there is no socket layer to start
constexpr int IDS_SPINDLE_TURNING = 105;
constexpr int IDS_PART_FILTER = 106;
constexpr int IDS_SAVE_PART_FAILED = 107;
constexpr int IDS_LOAD_PART_FAILED = 108;
constexpr int IDS_PART_HITS_TOOL = 109;
constexpr int IDS_MAIN_TITLE = 128;     // main window title
constexpr int IDS_CHILD_TITLE = 129;    // child frame: "\n" then its title
constexpr int IDS_MEASURE_TITLE = 150;  // measurement window title
constexpr int IDS_APP_TITLE = 57344;    // application title
constexpr int IDS_IDLE = 57345;         // status bar when idle
constexpr int IDS_INDICATOR_CAPS = 59137;
constexpr int IDS_INDICATOR_NUM = 59138;
constexpr int IDS_INDICATOR_SCRL = 59139;
// A command's string is its prompt, a line break and its tool tip.

// The text of a string resource (UTF-8), or "" for an unknown number.
const char* ShellString(int id);
