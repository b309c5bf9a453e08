// CMeasureView: the section of the machined part as a technical drawing. The
// half section and its mirror image below the turning axis, hatched, with
// black outlines, a dotted red centre line, X and Z rulers with a dotted
// grid and a marker at the measuring origin. It scrolls and zooms (1 to 100
// pixels per millimetre) and keeps the pick state of the measuring tools.
//
// Section coordinates are millimetres: x along the turning axis, y the
// radius. Screen y grows downwards, so the upper half (y >= 0) is drawn below
// the axis. Scroll-space pixels are the drawing's own pixels before the
// scroll position is taken off.
//
// When the section reaches the axis on an edge, the two halves are joined
// into one outline of the whole section: the upper outline then holds it
// and the mirrored outline is empty. Vertex indices of the pick state count
// the upper outline's vertices first and the mirrored outline's after them.
//
// GUI thread only; the outline is copied once per SetPart through the
// workpiece's locked copy.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QPainterPath>
#include <QPoint>
#include <QPolygon>
#include <vector>

#include "measure/dimension.h"
#include "platform/geom/geom.h"
#include "scene/contour.h"

class CLineInfoView;
class CModelWorkPiece;
class QComboBox;
class QPainter;
class QRubberBand;

class CMeasureView : public QAbstractScrollArea {
 public:
  // Command ids of the view; the measurement window offers its commands to
  // the view first.
  enum Command {
    ID_PICK_POINT = 32794,
    ID_PICK_LINE = 32795,
    ID_SHOW_ORIGIN = 32798,
    ID_SHOW_GRID = 32799,
    ID_ZOOM_1 = 32800,
    ID_ZOOM_2 = 32801,
    ID_ZOOM_4 = 32802,
    ID_ZOOM_8 = 32803,
    ID_ZOOM_10 = 32804,
    ID_SHOW_CENTRE_LINE = 32805,
    ID_PLACE_ORIGIN = 32806,
    ID_ZOOM_COMBO = 32808,
  };
  enum PickMode { PICK_POINT = 0, PICK_LINE = 1, PICK_ORIGIN = 2 };
  static constexpr int kMaxZoom = 100;
  // Where the rulers meet, in scroll-space pixels.
  static constexpr int kRulerOrigin = 40;

  explicit CMeasureView(QWidget* parent = nullptr);
  ~CMeasureView() override;

  // Takes the workpiece's section and prepares the drawing: zoom 1, no picks,
  // the origin at the part's right end on the axis. Display flags and pick
  // mode stay.
  void SetPart(CModelWorkPiece* workpiece);
  void GetOutlines(CPolygon2D& upper, CPolygon2D& mirrored) const;
  void GetJoinPoints(int& first, int& second) const;

  // Ignored unless 0 < z <= 100 and z differs from the current zoom.
  void SetZoom(int z);
  int GetZoom() const { return m_zoom; }
  // The frame's zoom combo box (items valued 1, 2, 4, 8, 10), or null.
  void SetZoomCombo(QComboBox* combo) { m_zoom_combo = combo; }
  // The combo's confirmed selection (command 32808); the focus returns here.
  void OnZoomComboSelected(int value);

  // Section point to scroll-space pixel (truncated towards zero).
  QPoint WorldToScreen(double x, double y) const;
  // Client pixel to section point.
  CPoint2D ScreenToWorld(QPoint client) const;
  // Scrolls so that a rectangle of scroll-space pixels becomes visible.
  void EnsureVisible(const QRect& rect);

  bool OnCommand(int id);
  bool IsCommandChecked(int id) const;
  static bool HandlesCommand(int id);

  // A line from tail to tip with a filled head of the given angle (degrees)
  // and length (pixels), in the painter's pen and brush.
  static void DrawArrow(QPainter& dc, QPoint tail, QPoint tip, double angle, double length);

  // One tick of a ruler: its pixel along the ruler, its value in section
  // units, and whether it is a major tick (labelled, with a grid line).
  struct RulerTick {
    int pos;
    int value;
    bool major;
  };
  // The ticks of a ruler from the origin's pixel, while below end.
  static std::vector<RulerTick> RulerTicks(int zoom, int originPixel, int end);
  // The font of the rulers and the dimension values.
  static QFont MeasureFont();

  // ---- measuring tools ----
  // The segment list that line picks ask and that hears of a new origin.
  void SetLineInfoView(CLineInfoView* list) { m_list = list; }
  // A line or arc record with combined indices (kind 0 clears the
  // selection); switches to line picking and scrolls it into view.
  void SelectSegment(const ContourSegment& segment);
  // Places the measuring origin under a client pixel (not snapped).
  void SetOriginAt(QPoint client);
  // Combined index of the vertex nearest to a client pixel, -1 without one.
  int FindNearestVertex(QPoint client) const;
  // A left click in the current pick mode.
  void OnLButtonDown(QPoint client);
  int GetFirstPick() const { return m_first_pick; }
  int GetSecondPick() const { return m_second_pick; }
  const ContourSegment& GetSelectedSegment() const { return m_selected; }
  // Vertex of a combined index; false outside both outlines.
  bool GetCombinedVertex(int index, tagPoint2D& p) const;

  int GetPickMode() const { return m_pick_mode; }
  bool IsGridShown() const { return m_show_grid != 0; }
  bool IsOriginShown() const { return m_show_origin != 0; }
  bool IsCentreLineShown() const { return m_show_centre != 0; }
  QPoint GetOffset() const { return QPoint(m_offset_x, m_offset_y); }
  QSize GetDrawingSize() const { return QSize(m_draw_width, m_draw_height); }
  QPoint GetOriginPixel() const { return QPoint(m_origin_px, m_origin_py); }
  CPoint2D GetOrigin() const { return CPoint2D(m_origin_x, m_origin_y); }
  QPoint GetScrollPosition() const;
  // The scroll-space size the scroll bars cover.
  QSize GetTotalSize() const;
  // How often the pixel outlines were made (they follow outline, zoom and
  // offsets, never a paint).
  int GetScreenOutlineBuilds() const { return m_screen_builds; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  // Draws the drawing into dc, whose origin is the scroll-space origin.
  virtual void OnDraw(QPainter& dc);

 private:
  bool JoinMirroredHalves();
  void BuildScreenOutlines();
  void UpdateScrollSizes();
  void UpdateOriginPixel();
  void Rebuild();
  void UpdateZoomCombo();
  void DrawRulers(QPainter& dc);
  void DrawOrigin(QPainter& dc);
  void DrawPickOverlay(QPainter& dc);
  void DrawMeasurement(QPainter& dc, const tagPoint2D& a, const tagPoint2D& b, bool pointMode);
  void DrawArcMeasurement(QPainter& dc, const ContourSegment& segment);
  static void DrawDimensions(QPainter& dc, const std::vector<DimensionRecord>& dims);
  void SetScrollPosition(int x, int y);
  void EndRubberBand(QPoint end);

  int m_pick_mode = PICK_POINT;
  int m_show_grid = 1;
  int m_show_origin = 1;
  int m_show_centre = 1;
  CPolygon2D m_upper;
  CPolygon2D m_mirrored;
  QPainterPath m_upper_region;
  QPainterPath m_mirrored_region;
  QPolygon m_upper_pixels;
  QPolygon m_mirrored_pixels;
  int m_offset_x = 0;
  int m_offset_y = 0;
  int m_zoom = 2;
  int m_draw_width = 400;
  int m_draw_height = 200;
  int m_join_first = -1;
  int m_join_second = -1;
  // Pick state of the measuring tools: combined vertex indices, -1 none.
  int m_first_pick = -1;
  int m_second_pick = -1;
  ContourSegment m_selected{0, 0, 0, {0.0, 0.0}, 0.0};
  int m_origin_px = 45;
  int m_origin_py = 45;
  double m_origin_x = 0.0;
  double m_origin_y = 0.0;
  QFont m_font;
  // Right-button zoom band.
  QRubberBand* m_band = nullptr;
  QPoint m_band_start;
  QPoint m_band_end;
  int m_dragging = 0;
  QComboBox* m_zoom_combo = nullptr;
  CLineInfoView* m_list = nullptr;
  int m_screen_builds = 0;
};
