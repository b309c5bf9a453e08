/*
 * Draws triangle meshes through OpenGL, keeps their bounding boxes and moves them to and from the
 * archive. Loading, clearing and membership changes only set m_box_dirty; the next GetBox then has
 * the class's own UpdateBox rebuild the box. A container passes drawing and box queries on to its
 * members and deletes those it still holds. The display-list mesh records its triangles once under
 * its placement, and each later Render sets the material and replays that list.
 */
#include "meshkit/meshkit.h"

#include <GL/gl.h>

#include <algorithm>

namespace {

struct MaterialRow {
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float shininess;
};

#define GREY(v, a) {v, v, v, a}

// Codes 2 and 3 have no row; they and every other code outside 0-14 apply
// the all-zero row.
const MaterialRow kZeroMaterial = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f};
// The material code is the index, so rows must stay in the order of ModelMatrial. The two zero
// rows keep gold at 4 and the later codes in their places.
const MaterialRow kMaterials[15] = {
    /* 0 brass */ {{0.329412f, 0.223529f, 0.027451f, 1.0f}, {0.780392f, 0.568627f, 0.113725f, 1.0f},
                   {0.992157f, 0.941176f, 0.807843f, 1.0f}, 87.8974f},
    /* 1 chrome */ {GREY(0.25f, 1.0f), GREY(0.4f, 1.0f), GREY(0.874597f, 1.0f), 76.8f},
    /* 2 */ kZeroMaterial,
    /* 3 */ kZeroMaterial,
    /* 4 gold */ {{0.24725f, 0.1995f, 0.0745f, 1.0f}, {0.75164f, 0.60648f, 0.22648f, 1.0f},
                  {0.628281f, 0.555802f, 0.366065f, 1.0f}, 51.2f},
    /* 5 polished gold */ {{0.24725f, 0.2245f, 0.0645f, 1.0f}, {0.34615f, 0.3143f, 0.0903f, 1.0f},
                           {0.797357f, 0.723991f, 0.208006f, 1.0f}, 83.2f},
    /* 6 pewter */ {{0.105882f, 0.118824f, 0.153725f, 1.0f}, {0.427451f, 0.470588f, 0.541176f, 1.0f},
                    {0.333333f, 0.333333f, 0.521569f, 1.0f}, 10.8f},
    /* 7 light grey */ {GREY(0.30125f, 1.0f), GREY(0.508273f, 1.0f), GREY(0.873911f, 1.0f), 51.2f},
    /* 8 dark grey */ {GREY(0.13125f, 1.0f), GREY(0.1775f, 1.0f), GREY(0.573911f, 1.0f), 29.6f},
    /* 9 steel */ {GREY(0.1f, 1.0f), GREY(0.28f, 1.0f), GREY(0.99f, 1.0f), 90.8974f},
    /* 10 clear grey */ {GREY(0.23125f, 0.7f), GREY(0.2775f, 0.7f), GREY(0.773911f, 0.7f), 89.6f},
    /* 11 dark teal */ {{0.05859f, 0.16015f, 0.16015f, 1.0f}, GREY(0.2f, 1.0f), GREY(0.574597f, 1.0f), 30.8f},
    /* 12 teal grey */ {{0.21875f, 0.300781f, 0.300781f, 1.0f}, {0.21875f, 0.300781f, 0.300781f, 1.0f},
                        {0.30546f, 0.48515f, 0.48515f, 1.0f}, 21.8974f},
    /* 13 clear cyan */ {{0.2f, 0.50756f, 0.50756f, 0.5f}, GREY(0.02f, 0.5f), GREY(0.274597f, 0.5f), 10.8f},
    /* 14 beige */ {{0.45f, 0.42f, 0.35f, 0.922f}, {0.45f, 0.42f, 0.35f, 0.922f}, GREY(0.296648f, 0.922f), 10.8f},
};

#undef GREY

}  // namespace

// ---- CEntity ----

CEntity::CEntity() = default;

CEntity::~CEntity() { delete m_box; }

void CEntity::SetMaterial(ModelMatrial code) {
  const int c = static_cast<int>(code);
  // The enum admits any int, so both ends are tested before indexing: 14 reads the last row, while
  // 15 and -1 fall to the zero row.
  const MaterialRow& m = c >= 0 && c < 15 ? kMaterials[c] : kZeroMaterial;
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SHININESS, &m.shininess);
}

// The flag is tested before the pointer, since a rebuild may create or drop the box. On a 0 result
// the caller's box is left untouched.
int CEntity::GetBox(CBox3D& box) {
  if (m_box_dirty) UpdateBox();
  if (m_box == nullptr) return 0;
  box = *m_box;
  return 1;
}

void CEntity::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The loading branch must read these in the same order and widths. Material and highlight are
    // not written, so a loaded entity keeps the ones it had.
    ar << static_cast<uint32_t>(m_id) << m_name << m_color << static_cast<int32_t>(m_visible);
  } else {
    // Values go into locals first: if a read throws on a short archive, none of the four members
    // has changed.
    uint32_t id = 0, color = 0;
    int32_t visible = 0;
    std::string name;
    ar >> id >> name >> color >> visible;
    m_id = id;
    m_name = std::move(name);
    m_color = color;
    m_visible = visible;
  }
}

// ---- CTriChip ----

TVX_IMPLEMENT_SERIAL(CTriChip, CObject, 0)

CTriChip::CTriChip(const CPoint3D& first, const CPoint3D& second, const CPoint3D& third, const CVector3D& normal)
    : m_v1(first), m_v2(second), m_v3(third), m_normal(normal) {}

// The copy constructor is built on this operator, so a field added to the class has to be copied
// here to survive either kind of copy.
const CTriChip& CTriChip::operator=(const CTriChip& o) {
  m_normal = o.m_normal;
  m_v1 = o.m_v1;
  m_v2 = o.m_v2;
  m_v3 = o.m_v3;
  return *this;
}

void CTriChip::Serialize(CArchive& ar) {
  // One table serves both directions, so they cannot disagree on the order: normal, then the three
  // vertices, each as x, y, z. Reordering it changes the stored format.
  double* fields[12] = {&m_normal.x, &m_normal.y, &m_normal.z, &m_v1.x, &m_v1.y, &m_v1.z,
                        &m_v2.x,     &m_v2.y,     &m_v2.z,     &m_v3.x, &m_v3.y, &m_v3.z};
  if (ar.IsStoring()) {
    for (double* f : fields) ar << *f;
  } else {
    // Read whole before anything changes.
    double v[12];
    for (double& x : v) ar >> x;
    for (int i = 0; i < 12; ++i) *fields[i] = v[i];
  }
}

void CTriChip::Render() const {
  glBegin(GL_TRIANGLES);
  // GL attaches the current normal to each vertex as it is issued, so the normal has to come
  // before the three vertices.
  glNormal3d(m_normal.x, m_normal.y, m_normal.z);
  glVertex3d(m_v1.x, m_v1.y, m_v1.z);
  glVertex3d(m_v2.x, m_v2.y, m_v2.z);
  glVertex3d(m_v3.x, m_v3.y, m_v3.z);
  glEnd();
}

// ---- CSTLModel ----

TVX_IMPLEMENT_SERIAL(CSTLModel, CObject, 0)

CSTLModel::~CSTLModel() { Clear(); }

void CSTLModel::Clear() {
  for (CTriChip* t : m_triangles) delete t;
  m_triangles.clear();
  m_box_dirty = 1;
}

void CSTLModel::Render() {
  if (!m_visible) return;
  for (const CTriChip* t : m_triangles) t->Render();
}

void CSTLModel::UpdateBox() {
  delete m_box;
  m_box = nullptr;
  // This return leaves the dirty flag set, so a later GetBox looks at the mesh again.
  if (m_triangles.empty()) return;
  // Seeds of +-10000 (not the first vertex): a box never lies wholly beyond
  // 10000 on any axis.
  double lo[3] = {10000.0, 10000.0, 10000.0};
  double hi[3] = {-10000.0, -10000.0, -10000.0};
  for (const CTriChip* t : m_triangles) {
    for (const CPoint3D* p : {&t->m_v1, &t->m_v2, &t->m_v3}) {
      const double c[3] = {p->x, p->y, p->z};
      for (int k = 0; k < 3; ++k) {
        // Two separate tests, not an else: a lone coordinate of 5 is below 10000 and above -10000,
        // so it has to set both ends.
        if (c[k] < lo[k]) lo[k] = c[k];
        if (c[k] > hi[k]) hi[k] = c[k];
      }
    }
  }
  m_box = new CBox3D(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  m_box_dirty = 0;
}

void CSTLModel::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  SerializeObjectArray(ar, m_triangles, &CTriChip::classCTriChip);
  // The box is not archived, so after a load it must be rebuilt from the new triangles.
  if (ar.IsLoading()) m_box_dirty = 1;
}

// ---- CPart ----

CPart::~CPart() { RemoveAllEntity(); }

// The part takes ownership and later deletes each entry, so an entity must come from new and be
// added once; a second entry would be deleted twice.
void CPart::AddEntity(CEntity* entity) {
  m_members.push_back(entity);
  m_box_dirty = 1;
}

// Ownership goes back to the caller, who must delete the entity. An unknown pointer changes
// nothing, the dirty flag included.
void CPart::RemoveEntity(CEntity* entity) {
  auto it = std::find(m_members.begin(), m_members.end(), entity);
  if (it == m_members.end()) return;
  m_members.erase(it);
  m_box_dirty = 1;
}

void CPart::RemoveAllEntity() {
  for (CEntity* e : m_members) delete e;
  m_members.clear();
  m_box_dirty = 1;
}

void CPart::Render() {
  for (CEntity* e : m_members) e->Render();
}

void CPart::UpdateBox() {
  delete m_box;
  m_box = nullptr;
  for (CEntity* e : m_members) {
    CBox3D b;
    if (!e->GetBox(b)) continue;
    // The first box found is copied as the start, so no seed values enter the union. If no member
    // has a box, m_box stays null and GetBox gives 0.
    if (m_box == nullptr)
      m_box = new CBox3D(b);
    else
      *m_box += b;
  }
  m_box_dirty = 0;
}

void CPart::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  SerializeObjectArray(ar, m_members, &CObject::classCObject);
  if (ar.IsLoading()) m_box_dirty = 1;
}

// ---- CDispListSTLModel ----

CDispListSTLModel::CDispListSTLModel(const char* path, const tagVector3D& translation, ModelMatrial material) {
  CreateModel(path, translation, 0.0f, CVector3D(0, 0, 0), material);
}

CDispListSTLModel::CDispListSTLModel(const char* path, const tagVector3D& translation, float angle,
                                     const tagVector3D& axis, ModelMatrial material) {
  CreateModel(path, translation, angle, axis, material);
}

int CDispListSTLModel::CreateModel(const char* path, const tagVector3D& translation, float angle,
                                   const tagVector3D& axis, ModelMatrial material) {
  // Placement is stored before loading because GenDispList reads it. The result is 1 even if the
  // file does not open; on a new object m_list then keeps 0xFFFFFFFF.
  m_translation = translation;
  m_angle = angle;
  m_axis = axis;
  SetMaterialType(material);
  if (LoadSTLFile(path)) GenDispList();
  return 1;
}

void CDispListSTLModel::GenDispList() {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glPushMatrix();
  // GL applies the last transform first, so vertices are rotated about the origin and then moved.
  // With 90 degrees about z and a translation of (10, 0, 0), vertex (1, 0, 0) turns to (0, 1, 0)
  // and lands at (10, 1, 0).
  glTranslatef(static_cast<float>(m_translation.x), static_cast<float>(m_translation.y),
               static_cast<float>(m_translation.z));
  glRotatef(m_angle, static_cast<float>(m_axis.x), static_cast<float>(m_axis.y), static_cast<float>(m_axis.z));
  for (const CTriChip* t : m_triangles) t->Render();
  glPopMatrix();
  glEndList();
  m_list = list;
}

void CDispListSTLModel::Render() {
  if (!m_visible) return;
  // The material is kept out of the list, so a changed type shows at the next Render without
  // compiling again.
  SetMaterial(GetMaterialType());
  glCallList(m_list);
}
