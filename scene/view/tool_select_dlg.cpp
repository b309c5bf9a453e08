/*
 * Lets the user fit tools into the turret stations and the tailstock, writing each complete choice
 * straight into the caller's vector. Selecting a position on the strip loads its tool into the
 * kind buttons, holder buttons and lists; pressing a kind or holder button rebuilds what depends
 * on it. Row changes in either list come back through OnListItemChanged to ApplySelection, which
 * stores kinds and rows. Radius and length take another path: they stay as text in the edits until
 * ValidatePosition stores them, when the position is left or OK is pressed. The handlers re-enter
 * one another, so m_position, m_insert_kind and m_holder_kind are set before any refresh that
 * reads them.
 */
#include "scene/view/tool_select_dlg.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <cmath>
#include <limits>

#include "platform/ui/ui_image.h"
#include "platform/ui/ui_message.h"
#include "scene/tool_catalogue.h"
#include "scene/view/tool_dialog_layout.h"

namespace {

// Both folders end in a slash because file names are appended to them directly.
const char* const kPicFolder = "pic/cuttool/";
const char* const kStageFolder = "pic/cuttool/stage/";

// Copies src of img to dst; the part of src outside the picture is left
// undrawn (a tool without a cell reads from (-1, -1)).
void Blit(QPainter& p, QPoint dst, const QImage& img, QRect src) {
  // With src at (-1, -1) and 64 x 64, the part inside is (0, 0) to (62, 62), drawn one pixel right
  // of and below dst. A null image has an empty rectangle, so nothing is drawn.
  const QRect inside = src.intersected(img.rect());
  if (inside.isEmpty()) return;
  p.drawImage(dst + (inside.topLeft() - src.topLeft()), img, inside);
}

QIcon ButtonIcon(const QString& off, const QString& on) {
  QIcon icon;
  // The off picture serves the unchecked state and the on picture the checked one. A null pixmap
  // is not added, which leaves QIcon to fall back on the other state's picture.
  const QPixmap a = UiLoadPixmap(off);
  const QPixmap b = UiLoadPixmap(on);
  if (!a.isNull()) icon.addPixmap(a, QIcon::Normal, QIcon::Off);
  if (!b.isNull()) icon.addPixmap(b, QIcon::Normal, QIcon::On);
  return icon;
}

// An image radio button without text and border, 43 x 43.
QToolButton* ImageButton(QWidget* parent, QPoint at, const QString& off, const QString& on) {
  auto* b = new QToolButton(parent);
  b->setCheckable(true);
  b->setAutoRaise(true);
  b->setStyleSheet("QToolButton { border: none; padding: 0px; margin: 0px; }");
  b->setIcon(ButtonIcon(off, on));
  b->setIconSize(QSize(kButtonSize, kButtonSize));
  b->setGeometry(at.x(), at.y(), kButtonSize, kButtonSize);
  // Without focus a click on a picture button does not take the keyboard from the edits or lists.
  b->setFocusPolicy(Qt::NoFocus);
  // Holder buttons are created while the dialog is already on screen, and Qt keeps a child added
  // to a visible parent hidden until it is shown explicitly.
  b->show();
  return b;
}

// Pads to two characters, so 7 becomes " 7" and lines up with 12 in the ID column.
QString Number2(int n) { return QString::asprintf("%2d", n); }
QString Param(double v) { return QString::asprintf("%.2f", v); }

// Float to text as the dialog exchanges it: up to six significant digits.
QString FloatText(float v) { return QLocale::c().toString(static_cast<double>(v), 'g', 6); }

}  // namespace

// The C locale fixes the point as decimal separator whatever the system setting, matching what
// FloatText writes into the edits.
float ReadEditFloat(const QLineEdit* edit) {
  QLocale c = QLocale::c();
  // Without this option "1,200" would read as 1200; with it the text is refused and the result is
  // NaN.
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double v = c.toDouble(edit->text().trimmed(), &ok);
  if (!ok) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(v);
}

// ---- CBitmapStripCtrl ------------------------------------------------------

CBitmapStripCtrl::CBitmapStripCtrl(QWidget* parent, int id) : QWidget(parent), m_id(id) {
  // Qt no longer erases the control before painting, so the background fill in paintEvent is what
  // removes the previous state of the items.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int CBitmapStripCtrl::AddItem(const QImage* frame, const QImage* picture, const QImage* selectedPicture,
                              const QRect& rect) {
  // The item keeps the bare image pointers, so the images must outlive the strip's use of them;
  // the dialog passes the addresses of its own members.
  Item item;
  item.frame = frame;
  item.picture = picture;
  item.selectedPicture = selectedPicture;
  item.frameRect = item.pictureRect = item.selectedRect = item.rect = rect;
  m_items.push_back(item);
  return GetItemCount() - 1;
}

// Choosing the selected item again ends here, without a veto question or a notification.
// OnKindButton relies on this when it selects the tailstock while the strip is already there.
void CBitmapStripCtrl::Select(int n) {
  if (n == m_selection) return;
  if (onQuerySelChange && onQuerySelChange(m_id, m_selection)) return;
  m_selection = -1;
  for (int i = 0; i < GetItemCount(); ++i) {
    m_items[static_cast<size_t>(i)].selected = i == n;
    if (i == n) {
      // The new selection is recorded before the callback runs, because OnPositionChanged can lead
      // back into Select through PressKindButton(5), and that inner call must find the tailstock
      // already selected.
      m_selection = n;
      if (onSelChanged) onSelChanged(m_id, n);
    }
  }
  update();
}

const QImage* CBitmapStripCtrl::SetBackground(const QImage* bitmap) {
  const QImage* old = m_background;
  m_background = bitmap;
  // The size set in CreateControls is replaced here: a 280 x 250 picture makes the control 282 x
  // 252. The position stays.
  if (bitmap != nullptr) resize(bitmap->width() + 2, bitmap->height() + 2);
  update();
  return old;
}

void CBitmapStripCtrl::paintEvent(QPaintEvent*) {
  if (m_background == nullptr || m_background->isNull()) return;
  QPainter p(this);
  // The image brush tiles from the top left corner, so the two extra pixels at the right and
  // bottom repeat the picture's first columns and rows.
  p.fillRect(rect(), QBrush(*m_background));
  for (const Item& item : m_items) {
    // A framed item shows its selection by the part of the frame picture used, and its
    // selectedPicture is ignored. An item without a frame changes the whole picture instead,
    // falling back to the normal one when it has no selected picture.
    if (item.frame != nullptr) {
      const QPoint src = item.selected ? item.selectedRect.topLeft() : item.frameRect.topLeft();
      Blit(p, item.rect.topLeft(), *item.frame, QRect(src, item.rect.size()));
      // The offset of 2 centres a 64-pixel cell in the 68-pixel frame.
      if (item.picture != nullptr) Blit(p, item.rect.topLeft() + QPoint(2, 2), *item.picture, item.pictureRect);
    } else if (item.selected && item.selectedPicture != nullptr) {
      Blit(p, item.rect.topLeft(), *item.selectedPicture, QRect(item.selectedRect.topLeft(), item.rect.size()));
    } else if (item.picture != nullptr) {
      Blit(p, item.rect.topLeft(), *item.picture, QRect(item.pictureRect.topLeft(), item.rect.size()));
    }
  }
}

void CBitmapStripCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  // The first item containing the point wins, and a press beside the items changes nothing. The
  // hit area follows item.rect, which UpdatePositionItems changes as tools come and go.
  for (int i = 0; i < GetItemCount(); ++i) {
    if (m_items[static_cast<size_t>(i)].rect.contains(at)) {
      Select(i);
      return;
    }
  }
}

// ---- CColorListCtrl --------------------------------------------------------

namespace {

// Every cell drawn by the list itself: the selected row in the highlight
// colours whether or not the list has the focus, a cell's background one
// pixel inside it, the text on one line, centred vertically and aligned as
// its column.
class ColorCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The cast holds because the list creates the delegate with itself as parent.
    const auto* list = static_cast<const QTableWidget*>(parent());
    const bool selected = list->selectionModel()->isRowSelected(index.row(), QModelIndex());
    const QPalette& pal = list->palette();
    const QColor back = selected ? pal.color(QPalette::Active, QPalette::Highlight) : pal.color(QPalette::Base);
    const QColor text = selected ? pal.color(QPalette::Active, QPalette::HighlightedText) : pal.color(QPalette::Text);
    p->save();
    p->fillRect(option.rect.adjusted(1, 1, -1, -1), back);
    p->setPen(text);
    p->setFont(option.font);
    Qt::Alignment align = Qt::AlignLeft;
    if (const QTableWidgetItem* head = list->horizontalHeaderItem(index.column()))
      align = Qt::Alignment(head->textAlignment()) & Qt::AlignHorizontal_Mask;
    // A heading without an alignment of its own gives 0 here, which drawText would not treat as a
    // deliberate choice, so left is set.
    if (align == 0) align = Qt::AlignLeft;
    const QString s = index.data(Qt::DisplayRole).toString();
    p->drawText(option.rect.adjusted(2, 0, -2, 0), static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine),
                option.fontMetrics.elidedText(s, Qt::ElideRight, option.rect.width() - 4));
    p->restore();
  }
};

}  // namespace

CColorListCtrl::CColorListCtrl(QWidget* parent) : QTableWidget(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(18);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setStretchLastSection(false);
  // The selected row keeps the highlight colours when the list has no focus.
  QPalette pal = palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
  setPalette(pal);
  setItemDelegate(new ColorCellDelegate(this));
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            if (m_quiet || !onItemChanged) return;
            // The deselection has to be told first. OnListItemChanged sets the remembered row to
            // -1 for it and then to the new row; in the other order a move from row 2 to row 5
            // would end with -1.
            if (!deselected.indexes().isEmpty()) onItemChanged(this, deselected.indexes().first().row(), false);
            if (!selected.indexes().isEmpty()) onItemChanged(this, selected.indexes().first().row(), true);
          });
}

void CColorListCtrl::SelectRow(int row) {
  if (row >= 0 && row < rowCount()) {
    // This can run the whole chain down to ApplySelection before it returns, because the selection
    // signal is delivered at once.
    selectRow(row);
    // Set again here because a row that Qt already holds as selected gives no signal, while
    // SetRow(-1) may have cleared the remembered value in between.
    m_row = row;
  } else {
    clearSelection();
    m_row = -1;
  }
  viewport()->update();
}

void CColorListCtrl::DeleteAll() {
  // Clearing the selection would otherwise report a deselected row to the dialog in the middle of
  // a refill.
  m_quiet = true;
  clearSelection();
  setRowCount(0);
  setColumnCount(0);
  m_quiet = false;
  m_row = -1;
}

int CColorListCtrl::ClientWidth() const { return width() - 2 * frameWidth(); }

// ---- CToolSelectDlg --------------------------------------------------------

int RunToolSelectDlg(std::vector<CCutTool>& tools, QWidget* parent) {
  CToolSelectDlg dlg(tools, parent);
  // Any other way of closing, such as Escape or the window's close button, counts as DLG_CANCEL.
  return dlg.exec() == QDialog::Accepted ? DLG_OK : DLG_CANCEL;
}

// The vector is held by reference, so it must outlive the dialog, and it must contain entry
// TAILSTOCK, which OnKindButton looks at for every new kind. The order of the three steps matters:
// OnInitDialog selects a position and so needs the pictures, the controls and their callbacks in
// place.
CToolSelectDlg::CToolSelectDlg(std::vector<CCutTool>& tools, QWidget* parent) : QDialog(parent), m_tools(tools) {
  InitPositionStrip();
  CreateControls();
  OnInitDialog();
}

CToolSelectDlg::~CToolSelectDlg() {
  // The lists' notifications must not reach a half-destroyed dialog.
  m_insert_list->onItemChanged = nullptr;
  m_holder_list->onItemChanged = nullptr;
}

void CToolSelectDlg::InitPositionStrip() {
  const QString stage = QString::fromLatin1(kStageFolder);
  m_stage_up = UiLoadImage(stage + "s4up.bmp");
  m_stage_down = UiLoadImage(stage + "s4dn.bmp");
  m_frame = UiLoadImage(stage + "btnbk.bmp");
  m_tool_cells = UiLoadImage(stage + "tool.bmp");
  // The map key is holder kind first and insert kind second, the reverse of the ToolCell fields.
  // The lookup in UpdatePositionItems uses the same order.
  for (const ToolCell& cell : kToolCells)
    m_tool_cell_map[{cell.holderKind, cell.insertKind}] = {cell.column, cell.row};
}

void CToolSelectDlg::CreateControls() {
  setWindowTitle(QString::fromUtf8("选择刀具"));
  setFont(QFont("WenQuanYi Zen Hei", 9));
  // 472 x 346 dialog units come to 708 x 519 pixels.
  setFixedSize(DluX(472), DluY(346));
  auto group = [this](const char* title, QRect r) {
    auto* g = new QGroupBox(QString::fromUtf8(title), this);
    g->setGeometry(r);
    return g;
  };
  group("刀位", DluRect(6, 1, 208, 186));
  group("选择刀片", DluRect(220, 1, 246, 186));
  group("选择刀柄", DluRect(220, 188, 246, 129));
  group("刀片及刀具形状", DluRect(6, 188, 208, 129));

  m_strip = new CBitmapStripCtrl(this, IDC_STRIP);
  m_strip->setGeometry(DluRect(14, 12, 133, 113));
  // The answer is negated because ValidatePosition returns true when the position may be left,
  // while the strip takes true as a refusal.
  m_strip->onQuerySelChange = [this](int, int current) { return !ValidatePosition(current); };
  m_strip->onSelChanged = [this](int, int n) { OnPositionChanged(n); };

  // The kind buttons start at (339, 19) and follow at a pitch of 44 pixels, which leaves one pixel
  // between pictures of 43.
  m_kind_anchor = QPoint(DluX(226), DluY(13));
  m_holder_anchor = QPoint(DluX(225), DluY(200));
  m_insert_list = new CColorListCtrl(this);
  m_insert_list->setGeometry(DluRect(226, 46, 234, 134));
  m_holder_list = new CColorListCtrl(this);
  m_holder_list->setGeometry(DluRect(226, 233, 235, 73));
  for (CColorListCtrl* list : {m_insert_list, m_holder_list})
    list->onItemChanged = [this](CColorListCtrl* l, int row, bool selected) { OnListItemChanged(l, row, selected); };

  m_insert_picture = new QLabel(this);
  m_insert_picture->move(DluX(25), DluY(201));
  m_tool_picture = new QLabel(this);
  m_tool_picture->move(DluX(136), DluY(201));

  m_length_label = new QLabel(QString::fromUtf8("刀具长度(毫米):"), this);
  m_length_label->setGeometry(DluRect(12, 283, 62, 10));
  m_length_edit = new QLineEdit(this);
  m_length_edit->setGeometry(DluRect(75, 281, 43, 14));
  m_radius_label = new QLabel(QString::fromUtf8("刀尖半径(毫米):"), this);
  m_radius_label->setGeometry(DluRect(12, 300, 62, 10));
  m_radius_edit = new QLineEdit(this);
  m_radius_edit->setGeometry(DluRect(75, 298, 43, 14));

  m_ok = new QPushButton(QString::fromUtf8("确定"), this);
  m_ok->setGeometry(DluRect(269, 326, 50, 14));
  m_ok->setDefault(true);
  m_cancel = new QPushButton(QString::fromUtf8("取消"), this);
  m_cancel->setGeometry(DluRect(367, 326, 50, 14));
  m_remove = new QPushButton(QString::fromUtf8("卸下刀具"), this);
  m_remove->setGeometry(DluRect(26, 326, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  // Cancel does not pass through ValidatePosition, so radius and length typed for the current
  // position are dropped.
  connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveTool(); });

  m_kind_group = new QButtonGroup(this);
  m_kind_group->setExclusive(true);
  connect(m_kind_group, &QButtonGroup::idClicked, this, [this](int id) { OnKindButton(id); });
  m_holder_group = new QButtonGroup(this);
  m_holder_group->setExclusive(true);
  connect(m_holder_group, &QButtonGroup::idClicked, this, [this](int id) { OnHolderButton(id); });
}

void CToolSelectDlg::OnInitDialog() {
  // Starting with no kind makes the OnKindChanged call below hide the insert list and leave every
  // kind button unpressed until position 0 is loaded.
  m_insert_kind = kToolKindNone;
  const QString folder = QString::fromLatin1(kPicFolder);
  for (int i = 0; i < 7; ++i) {
    const int k = kKindButtonKinds[i];
    QToolButton* b = ImageButton(this, m_kind_anchor + QPoint(44 * i, 0), folder + QString::asprintf("e%d.bmp", k),
                                 folder + QString::asprintf("e%dd.bmp", k));
    // The id follows the button order and not the kind: the fourth button has id 1003, kind 8 and
    // the picture e8.bmp.
    m_kind_group->addButton(b, ID_KIND_FIRST + i);
    m_kind_buttons.push_back(b);
  }
  OnKindChanged();
  for (QWidget* w : {static_cast<QWidget*>(m_length_label), static_cast<QWidget*>(m_length_edit),
                     static_cast<QWidget*>(m_radius_label), static_cast<QWidget*>(m_radius_edit)})
    w->hide();
  m_stage_back = UiLoadImage(QString::fromLatin1(kStageFolder) + "s4bk.bmp");
  for (int i = 0; i < kStripPositions; ++i) m_strip->AddItem(nullptr, &m_stage_up, &m_stage_down, kStripFree[i]);
  m_strip->SetBackground(&m_stage_back);
  // The items must exist by now, as Select finds them by index. The veto is asked with -1, the
  // initial selection, which ValidatePosition lets pass.
  m_strip->Select(0);
  UpdateEditFields();
  // -1 refreshes all positions, so tools already fitted appear in their frames from the start.
  UpdatePositionItems(-1);
}

QToolButton* CToolSelectDlg::GetKindButton(int id) const {
  const int i = id - ID_KIND_FIRST;
  if (i < 0 || i >= static_cast<int>(m_kind_buttons.size())) return nullptr;
  return m_kind_buttons[static_cast<size_t>(i)];
}

bool CToolSelectDlg::PressKindButton(uint8_t kind) {
  for (int i = 0; i < 7; ++i) {
    if (kKindButtonKinds[i] != kind) continue;
    // setChecked does not raise idClicked, so the handler is called by hand. If the kind is
    // already current the handler ends at once, and the result is still true.
    m_kind_buttons[static_cast<size_t>(i)]->setChecked(true);
    OnKindButton(ID_KIND_FIRST + i);
    return true;
  }
  return false;
}

bool CToolSelectDlg::PressHolderButton(uint8_t holderKind) {
  for (size_t i = 0; i < m_holder_buttons.size(); ++i) {
    if (m_holder_button_kinds[i] != holderKind) continue;
    m_holder_buttons[i]->setChecked(true);
    OnHolderButton(ID_HOLDER_FIRST + static_cast<int>(i));
    return true;
  }
  return false;
}

void CToolSelectDlg::OnPositionChanged(int n) {
  // Set first, because the steps below reach ApplySelection and UpdateEditFields, which work on
  // m_position.
  m_position = n;
  if (n < 0 || n >= static_cast<int>(m_tools.size())) return;
  // This has to be a copy. If the new position has the same insert kind as the old one, selecting
  // the insert row runs ApplySelection while the old holder row is still remembered, and
  // overwrites m_tools[n]. The copy still knows the right holder for the two calls that follow.
  const CCutTool tool = m_tools[static_cast<size_t>(n)];
  if (tool.GetInsertKind() != kToolKindNone) {
    // The order is fixed: the kind fills the insert list and creates the holder buttons, and the
    // holder button then fills the holder list. A row cannot be selected before its list is
    // filled.
    PressKindButton(tool.GetInsertKind());
    m_insert_list->SelectRow(tool.GetInsertIndex());
    PressHolderButton(tool.GetHolderKind());
    m_holder_list->SelectRow(tool.GetHolderIndex());
  } else {
    m_insert_kind = kToolKindNone;
    m_holder_kind = kToolKindNone;
    OnKindChanged();
    OnHolderChanged();
    // The tailstock takes only kind 5, so its inserts are offered at once. No row gets selected,
    // and the position stays empty until the user picks one.
    if (n == TAILSTOCK) PressKindButton(5);
  }
  UpdateEditFields();
}

void CToolSelectDlg::OnKindButton(int id) {
  const int i = id - ID_KIND_FIRST;
  if (i < 0 || i >= 7) return;
  const uint8_t k = kKindButtonKinds[i];
  // Pressing the current kind again must not refill the list, as that would lose the selected row.
  if (k == m_insert_kind) return;
  m_insert_kind = k;
  m_kind_button = id;
  // Drills go to the tailstock; the strip moves there unless leaving the
  // current position is refused, and then the position stays.
  if (k == 5) m_strip->Select(TAILSTOCK);
  OnKindChanged();
  const CCutTool& tail = m_tools[TAILSTOCK];
  // OnKindChanged has just refilled the list and left kind 5 without a selected row, so the row of
  // the drill already in the tailstock is selected again.
  if (k == 5 && tail.GetInsertKind() == 5) m_insert_list->SelectRow(tail.GetInsertIndex());
}

void CToolSelectDlg::OnKindChanged() {
  if (m_insert_kind != kToolKindNone) {
    // The holder buttons come before the insert list. Creating them clears the remembered holder
    // row, so when FillInsertList selects row 0, ApplySelection finds no holder and a turret
    // station keeps its tool. In the other order the new insert kind would be stored with the old
    // holder.
    CreateHolderButtons();
    FillInsertList();
    m_insert_list->show();
    UpdateInsertPicture();
    return;
  }
  m_insert_list->SetRow(-1);
  m_insert_list->hide();
  // m_kind_button starts at 0, which is no button's id, so nothing is unchecked on the first call.
  if (QToolButton* b = GetKindButton(m_kind_button)) {
    // An exclusive group keeps one button checked; lift that for the uncheck.
    m_kind_group->setExclusive(false);
    b->setChecked(false);
    m_kind_group->setExclusive(true);
  }
  m_holder_kind = kToolKindNone;
  DestroyHolderButtons();
  UpdateInsertPicture();
}

void CToolSelectDlg::DestroyHolderButtons() {
  for (QToolButton* b : m_holder_buttons) {
    m_holder_group->removeButton(b);
    // Deleting at once is possible because the click handler of these buttons, OnHolderButton,
    // does not lead here. A change that makes it do so would delete a button inside its own
    // signal.
    delete b;
  }
  m_holder_buttons.clear();
  m_holder_button_kinds.clear();
}

void CToolSelectDlg::CreateHolderButtons() {
  DestroyHolderButtons();
  const QString folder = QString::fromLatin1(kPicFolder);
  const int k = m_insert_kind;
  if (k < kToolKinds) {
    // A row of g_allowed_holders ends at the first kToolKindNone or after kToolKinds entries. Kind
    // 1 with holder 4 takes the pictures 14.bmp and 14d.bmp.
    for (int i = 0; i < kToolKinds && g_allowed_holders[k][i] != kToolKindNone; ++i) {
      const int h = g_allowed_holders[k][i];
      QToolButton* b = ImageButton(this, m_holder_anchor + QPoint(44 * i, 0),
                                   folder + QString::asprintf("%d%d.bmp", k, h),
                                   folder + QString::asprintf("%d%dd.bmp", k, h));
      m_holder_group->addButton(b, ID_HOLDER_FIRST + i);
      m_holder_buttons.push_back(b);
      // This vector runs parallel to m_holder_buttons; OnHolderButton turns an id into an index
      // and reads the kind here.
      m_holder_button_kinds.push_back(static_cast<uint8_t>(h));
    }
  }
  // A new insert kind always starts without a holder, so the holder list is hidden until a button
  // is pressed.
  m_holder_kind = kToolKindNone;
  OnHolderChanged();
}

void CToolSelectDlg::OnHolderButton(int id) {
  const int i = id - ID_HOLDER_FIRST;
  if (m_insert_kind == kToolKindNone || i < 0 || i >= static_cast<int>(m_holder_buttons.size())) return;
  const uint8_t h = m_holder_button_kinds[static_cast<size_t>(i)];
  if (h == m_holder_kind) return;
  m_holder_kind = h;
  OnHolderChanged();
}

void CToolSelectDlg::OnHolderChanged() {
  if (m_holder_kind != kToolKindNone) {
    FillHolderList();
    m_holder_list->show();
  } else {
    m_holder_list->SetRow(-1);
    m_holder_list->hide();
  }
  UpdateToolPicture();
  UpdateEditFields();
}

// List rows match the indexes in g_tool_inserts[k], and ApplySelection stores the row number as
// the insert index, so the list must not be sorted or filtered. A kind without parameters gets
// headings and no rows.
void CToolSelectDlg::FillInsertList() {
  CColorListCtrl* list = m_insert_list;
  list->setUpdatesEnabled(false);
  list->DeleteAll();
  const int k = m_insert_kind;
  const int params = k < kToolKinds ? g_insert_param_count[k] : 0;
  QStringList titles{"ID", QString::fromUtf8("名称")};
  if (params > 0) {
    for (int i = 0; i < params; ++i) titles << QString::fromUtf8(g_insert_param_names[k][i]);
    list->setColumnCount(static_cast<int>(titles.size()));
    list->setHorizontalHeaderLabels(titles);
    const auto& inserts = g_tool_inserts[k];
    list->setRowCount(static_cast<int>(inserts.size()));
    for (size_t r = 0; r < inserts.size(); ++r) {
      const int row = static_cast<int>(r);
      // The shown number is one higher than the stored index: row 0 appears as " 1".
      list->setItem(row, 0, new QTableWidgetItem(Number2(row + 1)));
      list->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(inserts[r]->name.c_str())));
      for (int i = 0; i < params; ++i) list->setItem(row, 2 + i, new QTableWidgetItem(Param(inserts[r]->Param(i))));
    }
  } else {
    list->setColumnCount(2);
    list->setHorizontalHeaderLabels(titles);
  }
  list->setColumnWidth(0, 35);
  list->setColumnWidth(1, 85);
  if (params > 0) {
    // 130 is the 35 and 85 pixels of the first two columns plus 10 spare. With a client width of
    // 349 and three parameters each column gets 73.
    const int w = (list->ClientWidth() - 130) / params;
    for (int c = 2; c < 5 && c < list->columnCount(); ++c) list->setColumnWidth(c, w);
  }
  list->setUpdatesEnabled(true);
  // Kind 5 needs no holder, so at the tailstock a selected row would be stored at once. It is
  // therefore left for the user or OnKindButton to choose.
  if (k != 5) list->SelectRow(0);
}

// Unlike the insert list, no row is selected at the end, so a turret station is not changed until
// a holder row is chosen.
void CToolSelectDlg::FillHolderList() {
  CColorListCtrl* list = m_holder_list;
  list->setUpdatesEnabled(false);
  list->DeleteAll();
  const int k = m_insert_kind;
  const int h = m_holder_kind;
  if (k >= kToolKinds || h >= kToolKinds) {
    // This early exit must turn updates back on, or the list would stay frozen.
    list->setUpdatesEnabled(true);
    return;
  }
  const int params = g_holder_param_count[h];
  QStringList titles{"ID", QString::fromUtf8("名称")};
  for (int i = 0; i < params; ++i) titles << QString::fromUtf8(g_holder_param_names[h][i]);
  list->setColumnCount(static_cast<int>(titles.size()));
  list->setHorizontalHeaderLabels(titles);
  list->setColumnWidth(0, 35);
  if (params == 0) {
    list->setColumnWidth(1, list->ClientWidth() - 35);
  } else {
    list->setColumnWidth(1, 85);
    for (int i = 0; i < params; ++i) list->setColumnWidth(2 + i, (list->ClientWidth() - 120) / params);
  }
  // The holders lie in one flat table, with kToolKinds entries for each insert kind.
  const auto& holders = g_tool_holders[k * kToolKinds + h];
  list->setRowCount(static_cast<int>(holders.size()));
  for (size_t r = 0; r < holders.size(); ++r) {
    const int row = static_cast<int>(r);
    list->setItem(row, 0, new QTableWidgetItem(Number2(row + 1)));
    list->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(holders[r]->name.c_str())));
    for (int i = 0; i < params; ++i) list->setItem(row, 2 + i, new QTableWidgetItem(Param(holders[r]->Param(i))));
  }
  list->setUpdatesEnabled(true);
}

void CToolSelectDlg::UpdateInsertPicture() {
  if (m_insert_kind == kToolKindNone) {
    m_insert_picture->clear();
    return;
  }
  m_insert_picture->setPixmap(UiLoadPixmap(QString::fromLatin1(kPicFolder) + QString::asprintf("c%d.bmp", m_insert_kind)));
  // The label is placed with move and belongs to no layout, so it has to take the picture's size
  // itself.
  m_insert_picture->adjustSize();
}

void CToolSelectDlg::UpdateToolPicture() {
  if (m_insert_kind == kToolKindNone || m_holder_kind == kToolKindNone) {
    m_tool_picture->clear();
    return;
  }
  m_tool_picture->setPixmap(
      UiLoadPixmap(QString::fromLatin1(kPicFolder) + QString::asprintf("tool/%d%d.bmp", m_insert_kind, m_holder_kind)));
  m_tool_picture->adjustSize();
}

void CToolSelectDlg::OnListItemChanged(CColorListCtrl* list, int row, bool selected) {
  list->SetRow(selected ? row : -1);
  // Both lists end up here. A change in the holder list also needs a remembered insert row before
  // anything can be stored.
  if (m_insert_list->GetRow() >= 0) ApplySelection();
}

void CToolSelectDlg::Message(const char* text) { UiMessageBox(QString::fromUtf8(text), this); }

void CToolSelectDlg::ApplySelection() {
  if (m_position < 0 || m_position >= static_cast<int>(m_tools.size())) return;
  CCutTool& tool = m_tools[static_cast<size_t>(m_position)];
  const int insertRow = m_insert_list->GetRow();
  if (m_position == TAILSTOCK) {
    // Filling the insert list selects row 0, so this message can appear as soon as another kind is
    // pressed at the tailstock, before any row is clicked.
    if (m_insert_kind != 5) {
      Message("尾座上只能安装钻头!");
      return;
    }
    // Read before SetInsert overwrites the kind. When only the row changes, the strip picture
    // stays the same, and leaving the edits alone keeps radius and length the user has typed but
    // not yet stored.
    const bool changed = tool.GetInsertKind() != 5;
    tool.SetInsert(5, insertRow);
    tool.SetHolder(kToolKindNone, -1);
    if (changed) {
      UpdatePositionItems(m_position);
      UpdateEditFields();
    }
    return;
  }
  const int holderRow = m_holder_list->GetRow();
  // A station's tool is written only as a whole; until both rows and both kinds are known, the
  // previous tool stays.
  if (holderRow < 0 || m_insert_kind == kToolKindNone || m_holder_kind == kToolKindNone) return;
  if (tool.GetInsertKind() != m_insert_kind || tool.GetHolderKind() != m_holder_kind) {
    // The tool must carry the new kinds before the two refreshes, which read them back from
    // m_tools.
    tool.SetInsert(m_insert_kind, insertRow);
    tool.SetHolder(m_holder_kind, holderRow);
    UpdatePositionItems(m_position);
    UpdateEditFields();
  }
  tool.SetInsert(m_insert_kind, insertRow);
  tool.SetHolder(m_holder_kind, holderRow);
}

void CToolSelectDlg::UpdateEditFields() {
  bool length = false;
  bool radius = false;
  if (m_insert_kind == 5) {
    length = true;
  } else if (m_insert_kind != kToolKindNone && m_holder_kind != kToolKindNone) {
    length = true;
    // Kinds 1 and 7 show the length without a radius, and kind 5 does so above, even with no
    // holder.
    radius = m_insert_kind != 1 && m_insert_kind != 7;
  }
  m_length_label->setVisible(length);
  m_length_edit->setVisible(length);
  m_radius_label->setVisible(radius);
  m_radius_edit->setVisible(radius);
  if (m_position < 0 || m_position >= static_cast<int>(m_tools.size())) return;
  const CCutTool& tool = m_tools[static_cast<size_t>(m_position)];
  // Both texts are set even when their edits are hidden, because ValidatePosition reads both
  // whatever is visible. The float is written with six digits, so 0.4 appears as 0.4 and not as
  // its longer binary value.
  m_radius_edit->setText(FloatText(static_cast<float>(tool.GetNoseRadius())));
  m_length_edit->setText(FloatText(static_cast<float>(tool.GetToolLength())));
}

// Besides checking, this stores the two values, so p must be the position whose values the edits
// show. Positions without a complete tool pass without the edits being read; the tailstock needs
// no holder to be complete.
bool CToolSelectDlg::ValidatePosition(int p) {
  if (p < 0 || p >= static_cast<int>(m_tools.size())) return true;
  CCutTool& tool = m_tools[static_cast<size_t>(p)];
  if (tool.GetInsertIndex() < 0) return true;
  if (p != TAILSTOCK && tool.GetHolderIndex() < 0) return true;
  const float radius = ReadEditFloat(m_radius_edit);
  const float length = ReadEditFloat(m_length_edit);
  // Written so that NaN fails too.
  if (!(radius >= 0.0f && radius <= 2.0f)) {
    Message("刀尖半径参数设置超出范围(0.0 - 2.0)!");
    return false;
  }
  // Both limits belong to the range: 60 and 200 pass, 59.9 does not.
  if (!(length >= 60.0f && length <= 200.0f)) {
    Message("刀具长度参数设置超出范围(60.0 - 200.0)!");
    return false;
  }
  // Stored only after both checks, so a refusal leaves the tool's radius and length as they were.
  tool.SetNoseRadius(radius);
  tool.SetToolLength(length);
  return true;
}

void CToolSelectDlg::OnRemoveTool() {
  if (m_position < 0 || m_position >= static_cast<int>(m_tools.size())) return;
  m_tools[static_cast<size_t>(m_position)] = CCutTool();
  // Called directly because the strip's Select would return at once for the position already
  // selected. The strip picture is refreshed separately afterwards.
  OnPositionChanged(m_position);
  UpdatePositionItems(m_position);
}

void CToolSelectDlg::OnOK() {
  // Positions left earlier were checked on the way out, so only the current edits are still
  // pending. A refusal keeps the dialog open.
  if (!ValidatePosition(m_position)) return;
  // The outlines are rebuilt once, after the last values are stored; Cancel does not rebuild them.
  for (CCutTool& tool : m_tools) tool.BuildOutline();
  accept();
}

void CToolSelectDlg::UpdatePositionItems(int p) {
  for (int i = 0; i < kStripPositions && i < m_strip->GetItemCount(); ++i) {
    if (p != -1 && p != i) continue;
    if (i >= static_cast<int>(m_tools.size())) break;
    const CCutTool& tool = m_tools[static_cast<size_t>(i)];
    CBitmapStripCtrl::Item& item = m_strip->GetItem(i);
    if (tool.GetInsertKind() == kToolKindNone) {
      // Without a frame, paintEvent takes the item from the stage pictures at the same place it is
      // drawn to, so all four rectangles are equal.
      item.frame = nullptr;
      item.picture = &m_stage_up;
      item.selectedPicture = &m_stage_down;
      item.frameRect = item.pictureRect = item.selectedRect = item.rect = kStripFree[i];
      continue;
    }
    item.frame = &m_frame;
    item.picture = &m_tool_cells;
    item.selectedPicture = nullptr;
    // The place and hit area change with the tool: station 0 goes from 48 x 46 at (110, 26) to 68
    // x 68 at (95, 5).
    item.rect = kStripTool[i];
    item.frameRect = kFrameNormal;
    item.selectedRect = kFrameSelected;
    const auto cell = m_tool_cell_map.find({tool.GetHolderKind(), tool.GetInsertKind()});
    // Insert kind 3 with holder kind 4 has column 3, row 2, so its cell starts at (195, 130).
    item.pictureRect = cell == m_tool_cell_map.end()
                           ? QRect(-1, -1, kCellSize, kCellSize)
                           : QRect(cell->second.first * kCellPitch, cell->second.second * kCellPitch, kCellSize,
                                   kCellSize);
  }
  m_strip->update();
}
