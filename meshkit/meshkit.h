// Meshkit: solid models made of triangles, drawn with OpenGL and stored
// through the archive.
//
// GL is called only by Render, SetMaterial and GenDispList (and so by
// CreateModel and the path constructors of CDispListSTLModel), always with
// the caller's context current; nothing else, the destructors included,
// touches GL. The library takes no locks: the caller serialises access.
//
// LoadSTLFile reads ASCII STL word by word: a word keeps at most 79
// characters (the rest of a longer word is skipped); any word beginning with
// "normal" starts a facet (normal x y z, two words, then three times a word
// and x y z); a number that is missing or malformed leaves the default 0 and
// is not consumed. The model's name becomes the file's title, the name after
// the last '/' with its extension; a title of 80 bytes or more leaves the name.
#pragma once

#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/geom/geom.h"

#define MESHKIT_API __attribute__((visibility("default")))

// Any int is a valid code (the fixed type makes codes outside 0-14 legal values).
enum ModelMatrial : int {
  MAT_BRASS = 0,
  MAT_CHROME = 1,
  MAT_GOLD = 4,
  MAT_POLISHED_GOLD = 5,
  MAT_PEWTER = 6,
  MAT_LIGHT_GREY = 7,
  MAT_DARK_GREY = 8,
  MAT_STEEL = 9,
  MAT_CLEAR_GREY = 10,
  MAT_DARK_TEAL = 11,
  MAT_TEAL_GREY = 12,
  MAT_CLEAR_CYAN = 13,
  MAT_BEIGE = 14,
};

// Base of every drawable solid. Its box is computed lazily by UpdateBox
// while the box-dirty flag is set.
class MESHKIT_API CEntity : public CObject {
 public:
  CEntity();
  ~CEntity() override;
  CEntity(const CEntity&) = delete;
  CEntity& operator=(const CEntity&) = delete;

  void Serialize(CArchive& ar) override;
  virtual void Render() = 0;

  void SetMaterialType(ModelMatrial code) { m_material = code; }
  ModelMatrial GetMaterialType() const { return m_material; }
  // Applies the code's material to both faces of the current GL context.
  static void SetMaterial(ModelMatrial code);

  // 0 without a box, else the box and 1.
  int GetBox(CBox3D& box);
  void SetID(unsigned id) { m_id = id; }
  unsigned GetID() const { return m_id; }
  void SetName(const char* name) { m_name = name != nullptr ? name : ""; }
  std::string GetName() const { return m_name; }
  void SetColor(unsigned long color) { m_color = static_cast<uint32_t>(color); }
  unsigned long GetColor() const { return m_color; }
  void SetVisible(int visible) { m_visible = visible; }
  int IsVisible() const { return m_visible; }
  void SetHighlight(int highlight) { m_highlight = highlight; }
  int IsHighlight() const { return m_highlight; }
  int IsBoxDirty() const { return m_box_dirty; }

 protected:
  virtual void UpdateBox() = 0;

  int m_box_dirty = 0;
  CBox3D* m_box = nullptr;  // owned; null without geometry
  unsigned m_id = 0xFFFFFFFFu;
  std::string m_name = "Unknow";
  uint32_t m_color = 0x14A0C8;  // 0x00BBGGRR, stored only
  int m_visible = 1;
  int m_highlight = 0;
  ModelMatrial m_material = MAT_BRASS;
};

// One triangle with its normal.
class MESHKIT_API CTriChip : public CObject {
  TVX_DECLARE_SERIAL(CTriChip)
 public:
  CTriChip() = default;
  CTriChip(const CPoint3D& first, const CPoint3D& second, const CPoint3D& third, const CVector3D& normal);
  CTriChip(const CTriChip& o) { *this = o; }
  const CTriChip& operator=(const CTriChip& o);
  ~CTriChip() override = default;
  void Serialize(CArchive& ar) override;
  void Render() const;

  CPoint3D m_v1;
  CPoint3D m_v2;
  CPoint3D m_v3;
  CVector3D m_normal;
};

// A triangle mesh; owns its triangles.
class MESHKIT_API CSTLModel : public CEntity {
  TVX_DECLARE_SERIAL(CSTLModel)
 public:
  CSTLModel() = default;
  ~CSTLModel() override;
  void Serialize(CArchive& ar) override;
  void Render() override;

  void Add(CTriChip* tri) { m_triangles.push_back(tri); }
  void Clear();
  int IsEmpty() const { return m_triangles.empty() ? 1 : 0; }
  // 0 only when the file cannot be opened.
  int LoadSTLFile(const char* path);
  size_t GetTriangleCount() const { return m_triangles.size(); }
  const CTriChip& GetTriangle(size_t i) const { return *m_triangles[i]; }

 protected:
  void UpdateBox() override;

  std::vector<CTriChip*> m_triangles;
};

// A container that owns its member entities.
class MESHKIT_API CPart : public CEntity {
 public:
  CPart() = default;
  ~CPart() override;
  void Serialize(CArchive& ar) override;
  void Render() override;

  void AddEntity(CEntity* entity);
  void RemoveEntity(CEntity* entity);
  void RemoveAllEntity();
  int IsEmpty() const { return m_members.empty() ? 1 : 0; }
  unsigned GetEntitySize() const { return static_cast<unsigned>(m_members.size()); }
  CEntity* GetEntity(int i) const { return m_members[static_cast<size_t>(i)]; }

 protected:
  void UpdateBox() override;

  std::vector<CEntity*> m_members;
};

// A mesh placed by a translation and a rotation, compiled once into a display
// list of the context current at CreateModel. The list is never deleted here:
// it lives as long as its context.
class MESHKIT_API CDispListSTLModel : public CSTLModel {
 public:
  CDispListSTLModel() = default;
  explicit CDispListSTLModel(unsigned list) : m_list(list) {}
  CDispListSTLModel(const char* path, const tagVector3D& translation, ModelMatrial material);
  CDispListSTLModel(const char* path, const tagVector3D& translation, float angle, const tagVector3D& axis,
                    ModelMatrial material);
  ~CDispListSTLModel() override = default;
  void Render() override;

  int CreateModel(const char* path, const tagVector3D& translation, float angle, const tagVector3D& axis,
                  ModelMatrial material);
  unsigned GetDispList() const { return m_list; }

 protected:
  void GenDispList();

  CVector3D m_translation;
  CVector3D m_axis;
  float m_angle = 0.0f;
  unsigned m_list = 0xFFFFFFFFu;
};
