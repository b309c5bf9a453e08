/*
 * Lets the user define a workpiece blank, solid or hollow, and puts it in the machine's chuck. The
 * constructor lays both pages over the same rectangle, and the type radios choose the visible one
 * through SetType and ShowPage. On OK that page reads and checks its edits, then a trial blank is
 * tested against the tools before the real workpiece is rebuilt and clamped. A failed check or a
 * collision leaves the dialog open and the workpiece untouched.
 */
#include "scene/view/blank_dlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/strings.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_message.h"
#include "scene/model_chuck.h"
#include "scene/model_workpiece.h"
#include "scene/view/child_view.h"

// The drawings are resources of this static library; the call keeps them
// linked in and registered.
static void InitBlankResources() { Q_INIT_RESOURCE(blank_pictures); }

namespace {

// Q_INIT_RESOURCE may not be used inside a namespace, hence the separate function above. The
// static makes the registration happen once, however many pages are built.
void InitResources() {
  static const bool done = [] {
    InitBlankResources();
    return true;
  }();
  (void)done;
}

void Message(QWidget* parent, const char* text) { UiMessageBox(QString::fromUtf8(text), parent); }

const char* const kDiameterRange = "参数设置不正确!直径值为1.0-180.0毫米。";
const char* const kLengthRange = "参数设置不正确!长度值为60.0-800.0毫米。";
const char* const kBoreRange = "参数设置不正确!内孔直径值小于0或大于外径。";
const char* const kDepthRange = "参数设置不正确!内孔深度小于0或大于毛坯长度。";

// Checks shared by both pages; the comparisons fail for NaN.
bool CheckOuter(QWidget* page, float diameter, float length) {
  if (!(diameter >= 1.0f && diameter <= 180.0f)) {
    Message(page, kDiameterRange);
    return false;
  }
  if (!(length >= 60.0f && length <= 800.0f)) {
    Message(page, kLengthRange);
    return false;
  }
  return true;
}

}  // namespace

// ---- pages -----------------------------------------------------------------

CBlankPage::CBlankPage(QWidget* parent, const QString& picture) : QWidget(parent) {
  // Must come before the picture is loaded, since its path names one of these resources.
  InitResources();
  m_picture = UiLoadPixmap(picture);
  resize(DluX(160), DluY(119));
}

QLineEdit* CBlankPage::AddEdit(int x, int y, float value) {
  auto* edit = new QLineEdit(this);
  edit->setGeometry(DluRect(x, y, 40, 14));
  // The C locale gives a decimal point whatever the user's settings, and 100.0 appears as 100.
  edit->setText(QLocale::c().toString(static_cast<double>(value), 'g', 6));
  return edit;
}

void CBlankPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (!m_picture.isNull()) p.drawPixmap(0, 0, m_picture);
}

void CBlankPage::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // Left unaccepted, the key would climb to the dialog, where QDialog clicks the default
      // button on Enter and rejects on Escape.
      event->accept();  // the page's own OK and cancel do nothing
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

CSolidBlankPage::CSolidBlankPage(QWidget* parent) : CBlankPage(parent, ":/blank/142.bmp") {
  m_length_edit = AddEdit(43, 24, m_length);
  m_diameter_edit = AddEdit(113, 65, m_diameter);
}

// The fields take the typed values even when a check fails, so they are good only after a true
// result.
bool CSolidBlankPage::Validate() {
  m_diameter = ReadEditFloat(m_diameter_edit);
  m_length = ReadEditFloat(m_length_edit);
  return CheckOuter(this, m_diameter, m_length);
}

CHollowBlankPage::CHollowBlankPage(QWidget* parent) : CBlankPage(parent, ":/blank/144.bmp") {
  m_length_edit = AddEdit(53, 19, m_length);
  m_diameter_edit = AddEdit(5, 87, m_diameter);
  m_bore_diameter_edit = AddEdit(115, 76, m_bore_diameter);
  m_bore_depth_edit = AddEdit(66, 100, m_bore_depth);
}

bool CHollowBlankPage::Validate() {
  m_diameter = ReadEditFloat(m_diameter_edit);
  m_length = ReadEditFloat(m_length_edit);
  m_bore_diameter = ReadEditFloat(m_bore_diameter_edit);
  m_bore_depth = ReadEditFloat(m_bore_depth_edit);
  if (!CheckOuter(this, m_diameter, m_length)) return false;
  // A bore as wide as the blank would leave no wall, so equality is refused: with a diameter of
  // 100, 99.5 passes and 100 does not.
  if (!(m_bore_diameter >= 0.0f && m_bore_diameter < m_diameter)) {
    Message(this, kBoreRange);
    return false;
  }
  // Equality is allowed here: a depth of 300 in a 300 long blank is a through bore.
  if (!(m_bore_depth >= 0.0f && m_bore_depth <= m_length)) {
    Message(this, kDepthRange);
    return false;
  }
  return true;
}

// ---- dialog ----------------------------------------------------------------

CBlankDlg::CBlankDlg(CModelWorkPiece* workpiece, CChildView* view, QWidget* parent)
    : QDialog(parent), m_workpiece(workpiece), m_view(view) {
  setWindowTitle(QString::fromUtf8("设置毛坯"));
  setFont(QFont("WenQuanYi Zen Hei", 9));
  setFixedSize(DluX(190), DluY(218));
  auto* type = new QGroupBox(QString::fromUtf8("类型"), this);
  type->setGeometry(DluRect(7, 7, 176, 39));
  auto* params = new QGroupBox(QString::fromUtf8("参数"), this);
  params->setGeometry(DluRect(7, 51, 176, 143));
  m_solid_radio = new QRadioButton(QString::fromUtf8("实心圆柱"), this);
  m_solid_radio->setGeometry(DluRect(31, 24, 60, 10));
  m_hollow_radio = new QRadioButton(QString::fromUtf8("空心圆柱"), this);
  m_hollow_radio->setGeometry(DluRect(103, 23, 60, 10));
  auto* group = new QButtonGroup(this);
  group->addButton(m_solid_radio, 0);
  group->addButton(m_hollow_radio, 1);
  // idClicked comes only from a click, not from setChecked, so SetType can set the radios without
  // being called again. The ids are the values of m_type.
  connect(group, &QButtonGroup::idClicked, this, [this](int id) { SetType(id); });
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setGeometry(DluRect(26, 197, 50, 14));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
  cancel->setGeometry(DluRect(113, 197, 50, 14));
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

  // Both pages on the frame's rectangle, the chosen type's shown.
  m_hollow = new CHollowBlankPage(this);
  m_solid = new CSolidBlankPage(this);
  const QRect frame = DluRect(15, 66, 160, 119);
  for (QWidget* page : {static_cast<QWidget*>(m_hollow), static_cast<QWidget*>(m_solid)}) {
    page->setGeometry(frame);
    page->hide();
  }
  m_solid_radio->setChecked(m_type == 0);
  m_hollow_radio->setChecked(m_type == 1);
  ShowPage();
}

int CBlankDlg::DoModal(QWidget* parent) {
  // The flags are passed on because a widget given a parent without them becomes a child inside it
  // instead of a window.
  if (parent != nullptr) setParent(parent, windowFlags() | Qt::Dialog);
  return exec() == QDialog::Accepted ? DLG_OK : DLG_CANCEL;
}

void CBlankDlg::SetType(int type) {
  m_type = type == 1 ? 1 : 0;
  m_solid_radio->setChecked(m_type == 0);
  m_hollow_radio->setChecked(m_type == 1);
  ShowPage();
}

void CBlankDlg::ShowPage() {
  m_solid->setVisible(m_type == 0);
  m_hollow->setVisible(m_type == 1);
}

void CBlankDlg::OnOK() {
  double diameter = 0;
  double length = 0;
  // A solid blank keeps bore and depth at 0.
  double bore = 0;
  double depth = 0;
  if (m_type == 0) {
    if (!m_solid->Validate()) return;
    diameter = m_solid->m_diameter;
    length = m_solid->m_length;
  } else {
    if (!m_hollow->Validate()) return;
    diameter = m_hollow->m_diameter;
    length = m_hollow->m_length;
    bore = m_hollow->m_bore_diameter;
    depth = m_hollow->m_bore_depth;
  }
  if (m_view == nullptr) return;
  CModelMac& machine = m_view->GetMachine();
  {
    // The test runs on a throwaway blank so that a collision leaves the real workpiece unchanged.
    // CreateBlank takes radii: a diameter of 100 and a bore of 40 go in as 50 and 20.
    CModelWorkPiece trial;
    if (trial.CreateBlank(length, depth, bore * 0.5, diameter * 0.5) == 0) return;
    if (machine.TestToolCollision(&trial) != 0) {
      UiMessageBox(QString::fromUtf8(ShellString(IDS_PART_HITS_TOOL)), this);
      return;
    }
  }
  if (m_workpiece == nullptr || m_workpiece->CreateBlank(length, depth, bore * 0.5, diameter * 0.5) == 0) return;
  machine.GetChuck()->SetWorkpiece(m_workpiece);
  // Reached only with the blank installed, which makes DoModal return DLG_OK.
  accept();
}
