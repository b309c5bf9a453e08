/*
 * Shows the machine in a GL window and carries out the controller's moves on the machine model. A
 * motion thread takes segments from g_machine_io, applies them and reports which were refused,
 * while the GUI timer animates turret and chuck and asks for redraws. The view angles and the flag
 * for applied moves pass between threads as atomics. OnCreate loads the saved machine before
 * starting the timer and the thread, and OnDestroy stops both before saving. Menu commands arrive
 * through OnCommand, and those that define, remove, load or save a part are refused while the
 * spindle turns.
 */
#include "scene/view/child_view.h"

#include <GL/gl.h>

#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QWheelEvent>
#include <chrono>
#include <vector>

#include "controller/firmware/fw.h"
#include "controller/runtime/fs.h"
#include "machine/machine_io.h"
#include "platform/archive/archive.h"
#include "platform/ui/strings.h"
#include "platform/ui/ui_message.h"
#include "scene/model_chuck.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/view/blank_dlg.h"
#include "scene/view/measure_window.h"
#include "scene/view/tool_select_dlg.h"

namespace {

CChildView::FileNameHook s_file_name_hook = nullptr;

}  // namespace

CChildView::CChildView() = default;

// OnDestroy may already have run; its m_destroyed flag makes this second call do nothing.
CChildView::~CChildView() { OnDestroy(); }

void CChildView::SetFileNameHook(FileNameHook hook) { s_file_name_hook = hook; }

int CChildView::OnCreate() {
  if (CGLView::OnCreate() != 0) return -1;
  // What a save of data.bin cut short by a crash left beside it.
  fs_remove_temps(".");
  m_machine.LoadFromFile(DATA_FILE);
  UiTrace("load data.bin");
  CModelWorkBench* bench = m_machine.GetWorkBench();
  // The controller's side must have the loaded slide position before the motion thread begins
  // taking moves.
  g_machine_io.SetSlidePosition(bench->GetSlideX(), 0, bench->GetSlideZ());
  UiTrace(QString("slide %1 %2").arg(bench->GetSlideX()).arg(bench->GetSlideZ()).toUtf8().constData());
  m_timer_id = startTimer(TIMER_MS, Qt::PreciseTimer);
  m_motion_stop.store(false);
  m_motion = std::thread(&CChildView::MotionThread, this);
  return 0;
}

void CChildView::OnDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  if (m_motion.joinable()) {
    // Flag first, then wake: a waiter woken before the flag was set could go back to sleep, and
    // join would not return.
    m_motion_stop.store(true);
    g_machine_io.WakeWaiters();
    m_motion.join();
  }
  if (m_timer_id != 0) {
    killTimer(m_timer_id);
    m_timer_id = 0;
  }
  // The moves the controller pushed and counted before it stopped are the
  // slides' too: the saved machine state must hold them, or the next start
  // finds the slides short of the controller's machine position. At most a
  // ring's worth; a controller still running pushes one a tick.
  MotionSegment segment;
  for (u32 n = 0; n < CMachineIO::RING_SLOTS && g_machine_io.TakeSegment(segment) != 0; ++n) {
    const int applied = m_machine.ApplyMove(segment.dx * 0.001, segment.dz * 0.001, segment.kind);
    g_machine_io.SettleSegment(segment, applied != 0);
  }
  m_machine.SaveToFile(DATA_FILE);
  // The render thread draws m_machine through RenderScene, so it must end before the members are
  // destroyed.
  StopRenderThread();
}

// Applies segments as they come but cuts material no more than once a frame: cut holds the time of
// the last flush, and queued tells whether moves were applied since. With nothing queued the
// thread sleeps until a segment or the stop signal arrives.
void CChildView::MotionThread(CChildView* view) {
  using Clock = std::chrono::steady_clock;
  constexpr Clock::duration kFrame = std::chrono::milliseconds(TIMER_MS);
  MotionSegment segment;
  bool queued = false;  // moves applied since the queue was last cut
  Clock::time_point cut = Clock::now();
  while (!view->m_motion_stop.load()) {
    // The stop flag is tested for each segment, so a long queue does not delay closing; OnDestroy
    // takes what remains.
    while (!view->m_motion_stop.load() && g_machine_io.TakeSegment(segment) != 0) {
      // The machine's slides make only what the model applied; a refused
      // segment goes back to the firmware as refused travel, and the
      // emergency stop or the limit input stops the axes.
      const int applied = view->m_machine.ApplyMove(segment.dx * 0.001, segment.dz * 0.001, segment.kind);
      // Segments count in thousandths of the model's unit, so a dx of 250 asks for 0.25. Every
      // segment taken is settled, whether applied or refused.
      g_machine_io.SettleSegment(segment, applied != 0);
      view->m_move_applied.store(1);
      queued = true;
    }
    // The material the moves queued goes once a frame, and when they stop.
    if (queued && Clock::now() - cut >= kFrame) {
      view->m_machine.FlushCuts();
      queued = false;
      cut = Clock::now();
    }
    if (!queued) {
      g_machine_io.WaitForSegment(view->m_motion_stop);
    } else if (!g_machine_io.WaitForSegmentUntil(view->m_motion_stop, cut + kFrame) &&
               !view->m_motion_stop.load()) {
      // No segment came before the frame was up: the moves have paused, so what they queued is cut
      // now.
      view->m_machine.FlushCuts();
      queued = false;
      cut = Clock::now();
    }
  }
}

int CChildView::InitGL() {
  const int result = CGLView::InitGL();
  if (result == 0) return result;
  if (MakeCurrent()) {
    // The parts are created with the GL context current; releasing it afterwards lets another
    // thread take it.
    m_machine.CreateParts();
    DoneCurrent();
  }
  return 1;
}

void CChildView::RenderScene() {
  // GL applies the last rotation first: the model turns by angle a about y, then by angle b about
  // z. The two loads are separate, so one frame may mix an old and a new angle until the redraw
  // requested after SetAngles.
  glRotatef(m_angle_b.load(std::memory_order_relaxed), 0.0f, 0.0f, 1.0f);
  glRotatef(m_angle_a.load(std::memory_order_relaxed), 0.0f, 1.0f, 0.0f);
  static_cast<CEntity&>(m_machine).Render();
}

void CChildView::timerEvent(QTimerEvent*) { OnTimer(); }

void CChildView::OnTimer() {
  bool redraw = false;
  // Turret and chuck advance on every third tick. Both are called each time, so that movement of
  // one does not hold up the other.
  if (m_timer_count % 3 == 0) {
    if (m_machine.GetWorkBench()->GetTurret().Animate() != 0) redraw = true;
    if (m_machine.GetChuck()->Update() != 0) redraw = true;
  }
  ++m_timer_count;
  const uint32_t changed = m_machine.IsChanged();
  // A cut has just ended: the chips must go.
  if (m_last_changed != 0 && changed == 0) redraw = true;
  m_last_changed = changed;
  // The exchange stands first so that the flag is cleared even when redraw is already set. Reading
  // and clearing in one step loses no move applied in between.
  if (m_move_applied.exchange(0) != 0 || redraw) RequestRedraw();
}

void CChildView::keyPressEvent(QKeyEvent* event) {
  ViewCamera& camera = GetCamera();
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  bool handled = true;
  switch (event->key()) {
    case Qt::Key_Left: camera.move_view(-0.01, 0); break;
    case Qt::Key_Right: camera.move_view(0.01, 0); break;
    case Qt::Key_Up: camera.move_view(0, 0.01); break;
    case Qt::Key_Down: camera.move_view(0, -0.01); break;
    case Qt::Key_Plus:
      handled = keypad;
      if (keypad) camera.zoom(0.9);
      break;
    case Qt::Key_Minus:
      handled = keypad;
      if (keypad) camera.zoom(1.1);
      break;
    default: handled = false; break;
  }
  if (handled) RequestRedraw();
  CGLView::keyPressEvent(event);
}

void CChildView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // The button pressed first decides: a second one does not start the other mode while the first
    // is active, and the grab is dropped only when neither mode is left.
    if (m_panning == 0) {
      setMouseGrabEnabled(true);
      m_rotating = 1;
    }
  } else if (event->button() == Qt::LeftButton) {
    if (m_rotating == 0) {
      setMouseGrabEnabled(true);
      m_panning = 1;
    }
  }
  CGLView::mousePressEvent(event);
}

void CChildView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    m_rotating = 0;
    if (m_panning == 0) setMouseGrabEnabled(false);
  } else if (event->button() == Qt::LeftButton) {
    m_panning = 0;
    if (m_rotating == 0) setMouseGrabEnabled(false);
  }
  if (m_rotating == 0 && m_panning == 0) unsetCursor();
  CGLView::mouseReleaseEvent(event);
}

void CChildView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (!m_have_last) {
    m_have_last = true;
    m_last_x = p.x();
    m_last_y = p.y();
  }
  if (m_rotating != 0) {
    setCursor(Qt::SizeAllCursor);
    if (p.x() != m_last_x || p.y() != m_last_y) {
      // At 0.2 degrees a pixel, a drag of 50 pixels to the right adds 10 to angle a.
      SetAngles(GetAngleA() + static_cast<float>((p.x() - m_last_x) * 0.2),
                GetAngleB() + static_cast<float>((p.y() - m_last_y) * 0.2));
      RequestRedraw();
    }
  } else if (m_panning != 0) {
    setCursor(Qt::ClosedHandCursor);
    // Window y grows downwards, so its difference is taken the other way round: 20 pixels up pans
    // by 0.02.
    GetCamera().move_view((p.x() - m_last_x) * 0.001, (m_last_y - p.y()) * 0.001);
    RequestRedraw();
  }
  // Kept up to date with no button down too, so that a drag starts from where the pointer is.
  m_last_x = p.x();
  m_last_y = p.y();
  CGLView::mouseMoveEvent(event);
}

void CChildView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // A purely horizontal scroll has no y part. The size of a step is ignored; its sign alone
  // chooses the factor.
  if (delta == 0) return;
  GetCamera().zoom(delta > 0 ? 0.9 : 1.1);
  RequestRedraw();
}

void CChildView::SetAngles(float a, float b) {
  m_angle_a.store(a, std::memory_order_relaxed);
  m_angle_b.store(b, std::memory_order_relaxed);
}

void CChildView::FitView(double z0, double z1) {
  SetAngles(0.0f, 45.0f);
  // The camera is reset first, so that the fit does not build on earlier panning or zooming.
  GetCamera().init();
  GetCamera().zoom_all(0, 0, z0, 0, 0, z1);
  RequestRedraw();
}

// Must list the same ids as OnCommand; IsCommandEnabled falls back on it for the commands it does
// not gate.
bool CChildView::HandlesCommand(int id) {
  switch (id) {
    case ID_SELECT_TOOL: case ID_DEFINE_BLANK: case ID_REMOVE_WORKPIECE: case ID_VIEW_TRAVEL_RANGE:
    case ID_TOGGLE_SECTION: case ID_VIEW_SPINDLE: case ID_VIEW_WHOLE_MACHINE: case ID_SAVE_PART:
    case ID_LOAD_PART: case ID_MEASURE_SECTION: case ID_VIEW_TOP: case ID_VIEW_FRONT: case ID_VIEW_RIGHT:
    case ID_VIEW_BACK:
      return true;
    default:
      return false;
  }
}

bool CChildView::IsCommandEnabled(int id) const {
  switch (id) {
    case ID_SELECT_TOOL:
    case ID_DEFINE_BLANK:
    case ID_REMOVE_WORKPIECE:
      // Only while no NC program is active.
      return fw_status_words()[1].load(std::memory_order_relaxed) == 0;
    default:
      return HandlesCommand(id);
  }
}

bool CChildView::IsCommandChecked(int id) const {
  switch (id) {
    case ID_TOGGLE_SECTION: return m_machine.GetWorkPiece()->IsShowSection() != 0;
    case ID_MEASURE_SECTION: return g_measure_frame != nullptr && g_measure_frame->isVisible();
    default: return false;
  }
}

bool CChildView::OnCommand(int id) {
  switch (id) {
    case ID_SELECT_TOOL: OnSelectTool(); break;
    case ID_DEFINE_BLANK: OnDefineBlank(); break;
    case ID_REMOVE_WORKPIECE: OnRemoveWorkpiece(); break;
    case ID_TOGGLE_SECTION: {
      CModelWorkPiece* piece = m_machine.GetWorkPiece();
      piece->SetShowSection(piece->IsShowSection() == 0 ? 1 : 0);
      RequestRedraw();
      break;
    }
    case ID_VIEW_TRAVEL_RANGE: FitView(-200, 700); break;
    case ID_VIEW_SPINDLE: FitView(-350, 0); break;
    case ID_VIEW_WHOLE_MACHINE: FitView(-500, 800); break;
    case ID_SAVE_PART: OnSavePart(); break;
    case ID_LOAD_PART: OnLoadPart(); break;
    case ID_MEASURE_SECTION: OnMeasureSection(); break;
    case ID_VIEW_TOP: SetAngles(0, 90), RequestRedraw(); break;
    case ID_VIEW_RIGHT: SetAngles(-90, 0), RequestRedraw(); break;
    case ID_VIEW_FRONT: SetAngles(0, 0), RequestRedraw(); break;
    case ID_VIEW_BACK: SetAngles(180, 0), RequestRedraw(); break;
    default: return false;
  }
  return true;
}

void CChildView::Message(int id, bool stop) {
  UiMessageBox(QString::fromUtf8(ShellString(id)), m_dialog_parent, stop ? UI_ICON_STOP : UI_ICON_NONE);
}

// Shows the message itself, so a caller just returns on true.
bool CChildView::RefusedWhileTurning() {
  if (m_machine.GetChuck()->GetSpeed() == 0) return false;
  Message(IDS_SPINDLE_TURNING, false);
  return true;
}

void CChildView::OnSelectTool() {
  CModelToolStage& turret = m_machine.GetWorkBench()->GetTurret();
  std::vector<CCutTool> tools;
  // The dialog works on copies, so cancelling leaves the turret as it was.
  for (int i = 0; i < CModelToolStage::TOOL_COUNT; ++i) tools.push_back(turret.GetTool(i));
  if (RunToolSelectDlg(tools, m_dialog_parent) != DLG_OK) return;
  // One step under the turret's tools lock, outlines rebuilt, so the motion
  // and render threads never see a half-replaced set.
  turret.ReplaceTools(tools.data());
  RequestRedraw();
}

void CChildView::OnDefineBlank() {
  if (RefusedWhileTurning()) return;
  CBlankDlg dlg(m_machine.GetWorkPiece(), this);
  if (dlg.DoModal(m_dialog_parent) == DLG_OK) RequestRedraw();
}

void CChildView::OnRemoveWorkpiece() {
  if (RefusedWhileTurning()) return;
  m_machine.GetWorkPiece()->Reset();
  RequestRedraw();
}

QString CChildView::AskFileName(bool save) {
  if (s_file_name_hook != nullptr) return s_file_name_hook(save);
  // "text|pattern|" pairs become Qt's "text (pattern)" filters.
  const QStringList parts = QString::fromUtf8(ShellString(IDS_PART_FILTER)).split('|', Qt::SkipEmptyParts);
  QStringList filters;
  // Only full pairs count: "Part|*.mod|" would give "Part (*.mod)", and an unpaired last piece is
  // dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1] + ")";
  QFileDialog dialog(m_dialog_parent);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix("mod");
  if (save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  // An empty name means cancelled, and both callers then return without a message.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

void CChildView::OnSavePart() {
  if (RefusedWhileTurning()) return;
  const QString path = AskFileName(true);
  if (path.isEmpty()) return;
  // Failure can come as a 0 result or as an archive exception; both end in the same message.
  int ok = 0;
  try {
    ok = m_machine.GetWorkPiece()->SaveToFile(path.toLocal8Bit().constData());
  } catch (const CArchiveException&) {
    ok = 0;
  }
  if (ok == 0) Message(IDS_SAVE_PART_FAILED, true);
}

void CChildView::OnLoadPart() {
  if (RefusedWhileTurning()) return;
  const QString path = AskFileName(false);
  if (path.isEmpty()) return;
  // The file is read into a temporary part and tested against the tools first, so the workpiece
  // changes only when all checks have passed.
  CModelWorkPiece temporary;
  int ok = 0;
  int tag_matched = 0;
  try {
    ok = temporary.LoadFromFile(path.toLocal8Bit().constData(), &tag_matched);
  } catch (const CArchiveException&) {
    ok = 0;
  }
  // A damaged file or another record is no part: the workpiece stays.
  if (ok == 0 || tag_matched == 0) {
    Message(IDS_LOAD_PART_FAILED, true);
    return;
  }
  if (m_machine.TestToolCollision(&temporary) != 0) {
    Message(IDS_PART_HITS_TOOL, false);
    return;
  }
  m_machine.GetWorkPiece()->CopyFrom(&temporary);
  RequestRedraw();
}

void CChildView::OnMeasureSection() {
  if (g_measure_frame == nullptr) return;
  if (g_measure_frame->isVisible())
    g_measure_frame->hide();
  else
    g_measure_frame->ShowForPart(m_machine.GetWorkPiece());
}
