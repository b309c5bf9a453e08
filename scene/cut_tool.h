// One cutting tool: an insert and a holder from the tool catalogue (kind and
// index each), the tool length and the nose radius, and three outlines built
// from these six settings.
//
// Outlines are in millimetres in the tool's own plane: x along the spindle
// axis, y across it, the tool's mounting point at the origin. They run
// clockwise. They are never stored or copied: assignment copies the six
// settings only, so every copy is followed by BuildOutline before its
// outlines are used. The settings keep what was set or loaded; the length
// (60 to 200) and the nose radius (0 to 2) are clamped only inside
// BuildOutline.
//
// Tool record (26 bytes, little-endian, no padding): tool length f64, nose
// radius f64, insert kind u8, insert index i32, holder kind u8, holder index
// i32. Loading takes the values as they stand and builds the outlines; a
// record that finds no catalogue entry yields empty outlines.
//
// The class takes no lock: whoever rebuilds the outlines while other threads
// read or draw them keeps the two apart.
#pragma once

#include <cstdint>

#include "platform/archive/archive.h"
#include "platform/geom/geom.h"
#include "scene/tool_catalogue.h"

class CCutTool : public CObject {
  TVX_DECLARE_SERIAL(CCutTool)

 public:
  CCutTool();
  ~CCutTool() override;
  // A new copy carries the outlines of its source, which fit its settings.
  CCutTool(const CCutTool& other) = default;
  // Copies the six settings; the outlines stay as they are.
  CCutTool& operator=(const CCutTool& other);

  void Serialize(CArchive& ar) override;
  // Replaces the three outlines from the settings and the catalogue.
  void BuildOutline();
  // Draws the tool on the current GL context: its post block, the holder and
  // the insert plate (render thread).
  void Draw();

  uint8_t GetInsertKind() const { return m_insert_kind; }
  int32_t GetInsertIndex() const { return m_insert_index; }
  uint8_t GetHolderKind() const { return m_holder_kind; }
  int32_t GetHolderIndex() const { return m_holder_index; }
  double GetToolLength() const { return m_tool_length; }
  double GetNoseRadius() const { return m_nose_radius; }
  void SetInsert(uint8_t kind, int32_t index) {
    m_insert_kind = kind;
    m_insert_index = index;
  }
  void SetHolder(uint8_t kind, int32_t index) {
    m_holder_kind = kind;
    m_holder_index = index;
  }
  void SetToolLength(double length) { m_tool_length = length; }
  void SetNoseRadius(double radius) { m_nose_radius = radius; }

  const CPolygon2D& GetCuttingOutline() const { return m_cutting; }
  const CPolygon2D& GetHolderOutline() const { return m_holder; }
  const CPolygon2D& GetWholeOutline() const { return m_whole; }

 private:
  // The outline construction by insert family; each leaves the outlines
  // empty for a holder kind it does not build.
  void BuildPointedInsert(const CInsertSpec& insert, const CHolderSpec& holder);
  void BuildRoundInsert(const CInsertSpec& insert, const CHolderSpec& holder);
  void BuildGroovingInsert(const CInsertSpec& insert, const CHolderSpec& holder);
  void BuildDrill();
  void MoveAll(double dx, double dy);

  CPolygon2D m_cutting;  // the insert: the part that removes material
  CPolygon2D m_holder;   // shank or bar; empty for drills
  CPolygon2D m_whole;    // holder and insert as one outline
  uint8_t m_insert_kind = kToolKindNone;
  int32_t m_insert_index = -1;
  uint8_t m_holder_kind = kToolKindNone;
  int32_t m_holder_index = -1;
  double m_tool_length = 60.0;  // mm, overhang from the mounting point
  double m_nose_radius = 0.0;   // mm, nose or corner radius
};

// A cylinder of the radius along GL z from the smaller of z0 and z1, its axis
// at (x, 0); flat keeps only its lower half under a flat top at the axis
// height, bevel starts its upper half along the 45-degree plane y = z.
void DrawBarSegment(double z0, double z1, double x, double radius, int flat, int bevel);
// A half disc of the radius in the 45-degree plane y = z, centred at
// (x, 0, z): the face of a bevelled bar start.
void DrawBevelFace(double z, double x, double radius);
