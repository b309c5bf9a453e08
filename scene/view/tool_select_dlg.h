// The tool selection dialog over the turret's five tools.
#pragma once

#include <vector>

#include "scene/cut_tool.h"

class QWidget;

constexpr int DLG_OK = 1;
constexpr int DLG_CANCEL = 2;

// Runs the dialog modally over the five tools; DLG_OK or DLG_CANCEL. Changes
// are made in tools as the user works, whatever the result.
int RunToolSelectDlg(std::vector<CCutTool>& tools, QWidget* parent = nullptr);
