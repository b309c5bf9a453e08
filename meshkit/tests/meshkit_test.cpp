// The solid model classes without GL: the STL reader, boxes, ownership and
// the archive round trip, run from outside the library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "meshkit/meshkit.h"
#include "tests/support/temp_dir.h"

namespace {

const char kOneFacet[] =
    "solid test\n"
    "facet normal 0 0 1\n"
    "outer loop\n"
    "vertex 0 0 0\n"
    "vertex 1 0 0\n"
    "vertex 0 1 0\n"
    "endloop\n"
    "endfacet\n"
    "endsolid test\n";

void ExpectPoint(const CPoint3D& p, double x, double y, double z) {
  EXPECT_EQ(p.x, x);
  EXPECT_EQ(p.y, y);
  EXPECT_EQ(p.z, z);
}

// A triangle (x0, 0, 0), (x1, 0, 0), (x0, 1, 0), so for x0 below x1 its box spans x0 to x1, 0 to 1
// in y and 0 in z. No solid line is needed, since the reader looks only for words beginning with
// "normal".
std::string Facet(double x0, double x1) {
  return "facet normal 0 0 1 outer loop vertex " + std::to_string(x0) + " 0 0 vertex " + std::to_string(x1) +
         " 0 0 vertex " + std::to_string(x0) + " 1 0 endloop endfacet\n";
}

}  // namespace

TEST(Meshkit, OneFacetGivesOneTriangle) {
  TempDir dir;
  write_file(dir / "one.stl", kOneFacet);
  CSTLModel m;
  ASSERT_EQ(m.LoadSTLFile((dir / "one.stl").c_str()), 1);
  ASSERT_EQ(m.GetTriangleCount(), 1u);
  const CTriChip& t = m.GetTriangle(0);
  EXPECT_EQ(t.m_normal.x, 0);
  EXPECT_EQ(t.m_normal.y, 0);
  EXPECT_EQ(t.m_normal.z, 1);
  ExpectPoint(t.m_v1, 0, 0, 0);
  ExpectPoint(t.m_v2, 1, 0, 0);
  ExpectPoint(t.m_v3, 0, 1, 0);
  EXPECT_EQ(m.GetName(), "one.stl");
  // Loading only marks the box; nothing is computed until GetBox is called.
  EXPECT_EQ(m.IsBoxDirty(), 1);

  // A second load appends.
  ASSERT_EQ(m.LoadSTLFile((dir / "one.stl").c_str()), 1);
  EXPECT_EQ(m.GetTriangleCount(), 2u);
}

TEST(Meshkit, FileWithoutFacets) {
  TempDir dir;
  // The space in the file name checks that the title is taken whole, up to the end of the path.
  write_file(dir / "empty model.STL", "solid nothing\nendsolid nothing\n");
  CSTLModel m;
  ASSERT_EQ(m.LoadSTLFile((dir / "empty model.STL").c_str()), 1);
  EXPECT_EQ(m.IsEmpty(), 1);
  EXPECT_EQ(m.GetName(), "empty model.STL");
  CBox3D box;
  EXPECT_EQ(m.GetBox(box), 0);

  // A file that does not open changes nothing.
  m.SetName("kept");
  // LoadSTLFile returns 0 before it reaches SetName, so the name set above survives.
  EXPECT_EQ(m.LoadSTLFile((dir / "missing.STL").c_str()), 0);
  EXPECT_EQ(m.GetName(), "kept");

  // Nor does a link (to a mesh) or a pipe in the file's place: neither is
  // followed or waited on.
  write_file(dir / "one.stl", kOneFacet);
  std::filesystem::create_symlink(dir / "one.stl", dir / "link.stl");
  ASSERT_EQ(::mkfifo((dir / "pipe.stl").c_str(), 0600), 0);
  for (const char* name : {"link.stl", "pipe.stl"}) {
    EXPECT_EQ(m.LoadSTLFile((dir / name).c_str()), 0) << name;
    EXPECT_EQ(m.IsEmpty(), 1) << name;
  }

  // A title of 80 bytes or more leaves the name.
  const std::string long_name(80, 'a');
  write_file(dir / long_name, kOneFacet);
  EXPECT_EQ(m.LoadSTLFile((dir / long_name).c_str()), 1);
  EXPECT_EQ(m.GetName(), "kept");
}

TEST(Meshkit, ReaderWordsAndNumbers) {
  TempDir dir;
  // A long word beginning with "normal" starts a facet; the rest of the word
  // is skipped. A number that does not convert stays 0 and is read again as
  // the next word, so the following facet is still found.
  const std::string text = "solid normal" + std::string(150, 'x') +
                           " 1 2 3 outer loop vertex 4 5 6 vertex 7 8 9 vertex 10 11 12\n"
                           "facet normal 0 0 1 outer loop vertex 1 bad 3 endloop endfacet\n"
                           "facet normal +0.5 -2.5e1 7. outer loop vertex 1 2 3 vertex 4 5 6 vertex 7 8 9\n";
  write_file(dir / "w.stl", text);
  CSTLModel m;
  ASSERT_EQ(m.LoadSTLFile((dir / "w.stl").c_str()), 1);
  ASSERT_EQ(m.GetTriangleCount(), 3u);
  // The opening word has 156 characters, of which 79 are kept. The rest is consumed too, so the
  // next text is the number 1.
  EXPECT_EQ(m.GetTriangle(0).m_normal.x, 1);
  ExpectPoint(m.GetTriangle(0).m_v3, 10, 11, 12);
  // Both y and z try "bad", fail and leave it in place, so they keep 0.
  ExpectPoint(m.GetTriangle(1).m_v1, 1, 0, 0);
  ExpectPoint(m.GetTriangle(1).m_v2, 3, 0, 0);  // "bad" was taken as the keyword
  // After 3, "endloop" fails for y and z and is then taken as the third keyword. "endfacet" fails
  // for all three numbers, and the main loop reads on from there to the next "normal".
  ExpectPoint(m.GetTriangle(1).m_v3, 0, 0, 0);
  EXPECT_EQ(m.GetTriangle(2).m_normal.x, 0.5);
  // An exponent is accepted, so -2.5e1 reads as -25; the plus sign before 0.5 and the bare point
  // after 7 are accepted as well.
  EXPECT_EQ(m.GetTriangle(2).m_normal.y, -25);
  EXPECT_EQ(m.GetTriangle(2).m_normal.z, 7);
  ExpectPoint(m.GetTriangle(2).m_v3, 7, 8, 9);
}

TEST(Meshkit, BoxSeedsClampFarMeshes) {
  TempDir dir;
  write_file(dir / "far.stl", "solid far\n" + Facet(12000, 15000) + "endsolid far\n");
  CSTLModel m;
  ASSERT_EQ(m.LoadSTLFile((dir / "far.stl").c_str()), 1);
  CBox3D box;
  ASSERT_EQ(m.GetBox(box), 1);
  // The lowest x in the file is 12000, which is not below the seed of 10000, so the seed remains
  // as the lower end. The upper end moves from -10000 to 15000 as usual.
  EXPECT_EQ(box.x0, 10000.0);
  EXPECT_EQ(box.x1, 15000.0);
  EXPECT_EQ(box.y0, 0.0);
  EXPECT_EQ(box.y1, 1.0);
  EXPECT_EQ(box.z0, 0.0);
  EXPECT_EQ(box.z1, 0.0);
  EXPECT_EQ(m.IsBoxDirty(), 0);
}

TEST(Meshkit, NewEntityDefaults) {
  CSTLModel m;
  EXPECT_EQ(m.GetID(), 0xFFFFFFFFu);
  EXPECT_EQ(m.GetName(), "Unknow");
  EXPECT_EQ(m.GetColor(), 0x14A0C8u);
  EXPECT_EQ(m.IsVisible(), 1);
  EXPECT_EQ(m.IsHighlight(), 0);
  // A new mesh starts clean with a null box, so GetBox gives 0 without calling UpdateBox.
  EXPECT_EQ(m.IsBoxDirty(), 0);
  CBox3D box;
  EXPECT_EQ(m.GetBox(box), 0);
  EXPECT_EQ(m.GetRuntimeClass(), &CSTLModel::classCSTLModel);
  EXPECT_EQ(CSTLModel::classCSTLModel.m_pBaseClass, &CObject::classCObject);
  CPart part;
  // CPart declares no runtime class of its own and so reports the inherited one. The display-list
  // mesh below reports CSTLModel for the same reason, which decides what it becomes in the
  // archive.
  EXPECT_EQ(part.GetRuntimeClass(), &CObject::classCObject);
  CDispListSTLModel d;
  EXPECT_EQ(d.GetRuntimeClass(), &CSTLModel::classCSTLModel);
  EXPECT_EQ(d.GetDispList(), 0xFFFFFFFFu);
}

TEST(Meshkit, PartOwnershipAndBox) {
  TempDir dir;
  write_file(dir / "a.stl", Facet(0, 1));
  write_file(dir / "b.stl", Facet(-5, 2));
  CPart part;
  // The part deletes what it still holds, so its members are made with new.
  auto* a = new CSTLModel;
  auto* b = new CSTLModel;
  a->LoadSTLFile((dir / "a.stl").c_str());
  b->LoadSTLFile((dir / "b.stl").c_str());
  part.AddEntity(a);
  part.AddEntity(b);
  part.AddEntity(new CSTLModel);  // no box
  CBox3D box;
  ASSERT_EQ(part.GetBox(box), 1);
  // The union of 0 to 1 and -5 to 2; the empty third member is skipped and does not pull in a zero
  // box.
  EXPECT_EQ(box.x0, -5);
  EXPECT_EQ(box.x1, 2);
  EXPECT_EQ(part.IsBoxDirty(), 0);

  // It can live on the stack because it is never added, so the part never deletes it.
  CSTLModel stranger;
  part.RemoveEntity(&stranger);
  EXPECT_EQ(part.GetEntitySize(), 3u);
  EXPECT_EQ(part.IsBoxDirty(), 0);

  part.RemoveEntity(b);  // survives, no longer owned
  EXPECT_EQ(part.GetEntitySize(), 2u);
  EXPECT_EQ(part.IsBoxDirty(), 1);
  ASSERT_EQ(part.GetBox(box), 1);
  // With b gone the box shrinks back to a's range, which shows that it is rebuilt from the members
  // and not merely extended.
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(b->GetTriangleCount(), 1u);
  // The test must free b itself after the removal; a and the empty mesh go with the part.
  delete b;

  CPart empty;
  EXPECT_EQ(empty.GetBox(box), 0);
}

TEST(Meshkit, ClassesAreCreatedByNameOutsideTheLibrary) {
  for (const char* name : {"CTriChip", "CSTLModel"}) {
    const CRuntimeClass* cls = CRuntimeClass::FromName(name);
    ASSERT_NE(cls, nullptr) << name;
    CObject* obj = cls->CreateObject();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetRuntimeClass(), cls);
    delete obj;
  }
  // These two lack the serial macros that CTriChip and CSTLModel carry, so no class is found under
  // their names.
  EXPECT_EQ(CRuntimeClass::FromName("CPart"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("CEntity"), nullptr);
}

TEST(Meshkit, PartRoundTripThroughTheArchive) {
  TempDir dir;
  // The third facet lacks "outer loop", so the reader drops "vertex" and 1 in their place and 2 as
  // the keyword. Its first vertex becomes (3, 0, 0), and the other two are read as written. Its
  // normal gives the comparison of y a value other than 0.
  write_file(dir / "m.stl", Facet(0, 1) + Facet(2, 3) + "facet normal 0 1 0 vertex 1 2 3 vertex 4 5 6 vertex 7 8 9");
  CPart part;
  part.SetName("machine");
  auto* plain = new CSTLModel;
  plain->LoadSTLFile((dir / "m.stl").c_str());
  plain->SetID(7);
  plain->SetColor(0x123456);
  // Loading through LoadSTLFile, unlike CreateModel, compiles no list, so the test needs no
  // context.
  auto* listed = new CDispListSTLModel(42u);  // a list name adopted, no GL
  listed->LoadSTLFile((dir / "m.stl").c_str());
  listed->SetVisible(0);
  part.AddEntity(plain);
  part.AddEntity(listed);

  CArchive out;
  part.Serialize(out);
  const std::vector<uint8_t> bytes = out.Bytes();

  CPart back;
  CArchive in(bytes.data(), bytes.size());
  back.Serialize(in);
  // Loading must consume exactly what storing wrote; a field missing on either side would leave
  // bytes over or run short.
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(back.GetName(), "machine");
  EXPECT_EQ(back.IsBoxDirty(), 1);
  ASSERT_EQ(back.GetEntitySize(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    auto* m = dynamic_cast<CSTLModel*>(back.GetEntity(static_cast<int>(i)));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetRuntimeClass(), &CSTLModel::classCSTLModel);
    // The display-list mesh comes back as a plain CSTLModel, since that is the runtime class it
    // reports. Its list and placement are not stored.
    EXPECT_EQ(dynamic_cast<CDispListSTLModel*>(m), nullptr);
    EXPECT_EQ(m->IsBoxDirty(), 1);
    // The cast gives both arms of the conditional the same pointer type.
    const CSTLModel* src = i == 0 ? static_cast<CSTLModel*>(plain) : listed;
    ASSERT_EQ(m->GetTriangleCount(), src->GetTriangleCount());
    for (size_t t = 0; t < m->GetTriangleCount(); ++t) {
      const CTriChip& x = m->GetTriangle(t);
      const CTriChip& y = src->GetTriangle(t);
      EXPECT_TRUE(x.m_v1 == y.m_v1 && x.m_v2 == y.m_v2 && x.m_v3 == y.m_v3);
      EXPECT_EQ(x.m_normal.y, y.m_normal.y);
    }
  }
  auto* first = static_cast<CSTLModel*>(back.GetEntity(0));
  EXPECT_EQ(first->GetID(), 7u);
  EXPECT_EQ(first->GetColor(), 0x123456u);
  EXPECT_EQ(static_cast<CSTLModel*>(back.GetEntity(1))->IsVisible(), 0);

  // Every truncation raises the archive error, caught here by its type.
  int caught = 0;
  // The full length is left out because it loads without error. Every shorter prefix, the empty
  // one included, must throw, so the count has to equal the number of bytes.
  for (size_t n = 0; n < bytes.size(); ++n) {
    // A new part for each cut, so that members read before the exception are released with it and
    // do not reach the next round.
    CPart p;
    CArchive cut(bytes.data(), n);
    try {
      p.Serialize(cut);
    } catch (const CArchiveException&) {
      ++caught;
    }
  }
  EXPECT_EQ(caught, static_cast<int>(bytes.size()));
}
