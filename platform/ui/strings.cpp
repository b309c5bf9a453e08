/*
 * Maps resource numbers to fixed texts through a constant table, which ShellString searches from
 * the top on each call.
 */
#include "platform/ui/strings.h"

namespace {

struct ShellStringEntry {
  int id;
  const char* text;
};

// Numbers may have gaps (32774 is followed by 32776) and need no order, since the search compares
// each id. If a number stood twice, the first entry would win.
const ShellStringEntry kStrings[] = {
    {IDS_SOCKET_FAILED, "Windows 通信端口初始化失败。"},
    {IDS_SPINDLE_TURNING, "主轴正在旋转,请先停止主轴。"},
    {IDS_PART_FILTER, "模型数据(*.mod)|*.mod|"},
    {IDS_SAVE_PART_FAILED, "保存零件出错!"},
    {IDS_LOAD_PART_FAILED, "载入零件出错!"},
    {IDS_PART_HITS_TOOL, "工件将与刀具相撞!\n请将刀架移动至安全位置。"},
    {IDS_MAIN_TITLE, "TVX数控模拟软件(RL270e)"},
    {IDS_CHILD_TITLE, "\n三维仿真"},
    {IDS_MEASURE_TITLE, "Turnvex - 测量剖面"},
    {32771, "横向键盘布局\n横向键盘布局"},
    {32772, "竖向键盘布局\n竖向键盘布局"},
    {32773, "最大视图布局\n最大视图布局"},
    {32774, "旋转\n旋转"},
    {32776, "移动\n移动"},
    {32777, "选择刀具\n选择刀具"},
    {32778, "设置毛坯\n设置毛坯"},
    {32781, "行程极限\n行程极限"},
    {32782, "显示/不显示零件剖面\n显示/不显示零件剖面"},
    {32785, "主轴部分\n主轴部分"},
    {32786, "机床整体\n机床整体"},
    {32787, "水平视图布局\n水平视图布局"},
    {32788, "显示或隐藏数控系统\n显示或隐藏数控系统"},
    {32790, "保存工件\n保存零件"},
    {32791, "载入零件\n载入零件"},
    {32792, "剖面测量\n剖面测量"},
    {32809, "从上方观看\n俯视"},
    {32811, "从前方观看\n前视"},
    {32812, "从右方观看\n右视"},
    {32813, "从前方观看\n从前方观看"},
    {32814, "从后方观看\n从后方观看"},
    {IDS_APP_TITLE, "Turnvex"},
    {IDS_IDLE, "就绪"},
    {IDS_INDICATOR_CAPS, "大写"},
    {IDS_INDICATOR_NUM, "数字"},
    {IDS_INDICATOR_SCRL, "滚动"},
};

}  // namespace

// The result points to a string literal: it stays valid for the whole run, must not be freed, and
// is not null even for an unknown id.
const char* ShellString(int id) {
  for (const ShellStringEntry& s : kStrings) {
    if (s.id == id) return s.text;
  }
  return "";
}
