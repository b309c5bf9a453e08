// The workpiece section without GL: blanks, cuts, radius ranges, copies and
// part files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "scene/model_workpiece.h"
#include "tests/support/temp_dir.h"

namespace {

// Reading the outline cuts whatever sweeps are still queued, so a call here can change what
// TakeCutsMade returns next. An empty section gives an empty vector.
std::vector<tagPoint2D> Section(CModelWorkPiece& wp) {
  CPolygon2D p;
  wp.GetOutline(p);
  return std::vector<tagPoint2D>(p.GetVertices(), p.GetVertices() + p.GetVertexCount());
}

// Vertices are compared in order, so the starting corner and the winding count as much as the
// shape. A size mismatch leaves only this helper, not the calling test.
void ExpectSection(CModelWorkPiece& wp, const std::vector<tagPoint2D>& want) {
  const std::vector<tagPoint2D> got = Section(wp);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << "vertex " << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << "vertex " << i;
  }
}

// Positive for counter-clockwise outlines (u right, v up).
double SignedArea(const std::vector<tagPoint2D>& p) {
  // Shoelace sum, with the modulo joining the last vertex to the first. For the default blank the
  // four terms are -20400, 0, 0 and -20400, so the result is -20400, negative for a clockwise
  // outline.
  double a = 0.0;
  for (size_t i = 0; i < p.size(); ++i) {
    const tagPoint2D& s = p[i];
    const tagPoint2D& t = p[(i + 1) % p.size()];
    a += s.x * t.y - t.x * s.y;
  }
  return a * 0.5;
}

CPolygon2D Rect(double u0, double u1, double v0, double v1) {
  const tagPoint2D pts[] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
  CPolygon2D p;
  p.Create(pts, 4);
  return p;
}

std::string Bytes(CModelWorkPiece& wp) {
  CArchive ar;
  wp.Serialize(ar);
  return std::string(ar.Bytes().begin(), ar.Bytes().end());
}

// Loads bytes into wp as a part file does; returns whether the tag matched.
int LoadBytes(CModelWorkPiece& wp, const std::string& bytes) {
  CArchive ar(bytes.data(), bytes.size());
  return wp.SerializeRecord(ar);
}

void PutDouble(std::string& bytes, size_t at, double v) { std::memcpy(&bytes[at], &v, 8); }

const std::vector<tagPoint2D> kDefaultBlank = {{-300, 68}, {0, 68}, {0, 0}, {-300, 0}};

}  // namespace

TEST(Workpiece, Blanks) {
  CModelWorkPiece wp;
  ExpectSection(wp, kDefaultBlank);
  EXPECT_EQ(wp.GetPosition(), CPoint3D(0, 0, -300));

  // A bore as deep as the piece is long goes right through: the inner edge lies at 20 all along
  // and four corners remain. The next call bores 100 deep from the end at u = 0, so a step at u =
  // -100 leads down to the axis.
  EXPECT_EQ(wp.CreateBlank(300, 300, 20, 68), 1);
  ExpectSection(wp, {{-300, 68}, {0, 68}, {0, 20}, {-300, 20}});
  EXPECT_EQ(wp.CreateBlank(300, 100, 20, 68), 1);
  ExpectSection(wp, {{-300, 68}, {0, 68}, {0, 20}, {-100, 20}, {-100, 0}, {-300, 0}});

  // Refused values leave the last section.
  struct Refused {
    // The rows rely on this field order, which is that of CreateBlank's arguments. One row has a
    // bore radius equal to the outer radius, 68, which would leave no wall.
    double length, bore_depth, bore_radius, radius;
  } const refused[] = {
      {0, 0, 0, 68},   {-5, 0, 0, 68},    {300, 301, 20, 68}, {300, 100, -1, 68},
      {300, 100, 68, 68}, {300, 100, 20, 10}, {std::nan(""), 0, 0, 68}, {300, 0, 0, HUGE_VAL},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(wp.CreateBlank(r.length, r.bore_depth, r.bore_radius, r.radius), 0) << r.length << " " << r.radius;
    ExpectSection(wp, {{-300, 68}, {0, 68}, {0, 20}, {-100, 20}, {-100, 0}, {-300, 0}});
  }
}

TEST(Workpiece, CutShoulderAndRadiusRange) {
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    CModelWorkPiece wp;
    // The tool overshoots the end face by 10 and the radius by 12. The mirrored one lies below the
    // axis and must give the same section, since its reflection covers 60 to 80.
    CPolygon2D tool = mirrored ? Rect(-100, 10, -80, -60) : Rect(-100, 10, 60, 80);
    EXPECT_EQ(wp.Cut(tool, 0, -1), 1);
    ExpectSection(wp, {{-300, 68}, {-100, 68}, {-100, 60}, {0, 60}, {0, 0}, {-300, 0}});
    EXPECT_LT(SignedArea(Section(wp)), 0.0);  // clockwise

    double lo = -1, hi = -1;
    ASSERT_EQ(wp.GetRadiusRange(-90, -60, &lo, &hi), 1);
    EXPECT_DOUBLE_EQ(hi, 60);
    EXPECT_DOUBLE_EQ(lo, 0);
    ASSERT_EQ(wp.GetRadiusRange(-50, -150, &lo, &hi), 1);  // either order
    EXPECT_DOUBLE_EQ(hi, 68);                              // the shoulder
    EXPECT_DOUBLE_EQ(lo, 0);
    // Outside the axial extent.
    EXPECT_EQ(wp.GetRadiusRange(1, 20, &lo, &hi), 0);
    EXPECT_EQ(wp.GetRadiusRange(-400, -301, &lo, &hi), 0);
  }
}

TEST(Workpiece, CutsThatShareEdgesLeaveNoSliver) {
  // Every move direction, tools flush with the end face and with the turned
  // diameter: the section keeps exactly the expected corners.
  const double moves[][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {-1e-7, 0}};
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << m[0] << "," << m[1]);
    CModelWorkPiece wp;
    CPolygon2D step = Rect(-100, 0, 60, 68);  // flush with the face and the diameter
    ASSERT_EQ(wp.Cut(step, m[0], m[1]), 1);
    ExpectSection(wp, {{-300, 68}, {-100, 68}, {-100, 60}, {0, 60}, {0, 0}, {-300, 0}});
    // The upper edge of this tool lies on v = 60, the edge the first cut left. Six corners must
    // come back with 60 replaced by 50; a strip left along the shared edge would add vertices and
    // fail the size check.
    CPolygon2D second = Rect(-100, 0, 50, 60);  // on the new diameter
    ASSERT_EQ(wp.Cut(second, m[0], m[1]), 1);
    ExpectSection(wp, {{-300, 68}, {-100, 68}, {-100, 50}, {0, 50}, {0, 0}, {-300, 0}});
    CPolygon2D touching = Rect(-100, 0, 50, 90);  // only touches now
    EXPECT_EQ(wp.Cut(touching, m[0], m[1]), 0);
  }
}

TEST(Workpiece, PartingKeepsThePieceInTheChuck) {
  CModelWorkPiece wp;
  // The tool reaches past the axis to -1 and so severs the piece. Of the two remains, 50 long on
  // the left and 248 long on the right, the left one is kept: the side decides, not the size.
  CPolygon2D parting = Rect(-250, -248, -1, 80);
  ASSERT_EQ(wp.Cut(parting, -1, 0), 1);
  ExpectSection(wp, {{-300, 68}, {-250, 68}, {-250, 0}, {-300, 0}});
}

TEST(Workpiece, EmptySectionAndReset) {
  CModelWorkPiece wp;
  wp.Reset();
  EXPECT_TRUE(Section(wp).empty());
  double lo = 0, hi = 0;
  EXPECT_EQ(wp.GetRadiusRange(-300, 0, &lo, &hi), 0);
  CPolygon2D tool = Rect(-100, 0, 0, 80);
  EXPECT_EQ(wp.IntersectsOutline(tool), 0);
  EXPECT_EQ(wp.Cut(tool, 0, -1), 0);
  CBox3D box;
  EXPECT_EQ(wp.GetBox(box), 0);
}

// Queued sweeps: a straight run of them is the one sweep over the run, the
// section read is the cut one, and replacing the section drops the queue.
TEST(Workpiece, QueuedSweepsCutAsOneAndGoWithTheSection) {
  const tagPoint2D nose[] = {{-10.4, 69}, {-9.6, 69}, {-9.6, 67.4}, {-10, 67}, {-10.4, 67.4}};
  CPolygon2D tool;
  tool.Create(nose, 5);
  CModelWorkPiece queued, once;
  // Step i starts at -0.05 * i and moves another -0.05, so each sweep begins where the one before
  // ended. The last starts at -9.95, and the run covers the same 10 as the single sweep below.
  for (int i = 0; i < 200; ++i) {
    CPolygon2D at = tool;
    at.Move(-0.05 * i, 0);
    queued.QueueSweep(at, -0.05, 0);
  }
  EXPECT_EQ(queued.TakeCutsMade(), 0u) << "nothing cut yet";
  CPolygon2D sweep = tool;
  sweep.MoveTrack(-10, 0);
  ASSERT_EQ(once.Cut(sweep, 0, -10), 1);
  // Reading the outline is what cuts the queue, so the count goes from 0 to 1 here: 200 sweeps
  // made one cut. Taking the count clears it, hence the second 0.
  const std::vector<tagPoint2D> a = Section(queued), b = Section(once);
  EXPECT_EQ(queued.TakeCutsMade(), 1u);
  EXPECT_EQ(queued.TakeCutsMade(), 0u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-6) << i;
    EXPECT_NEAR(a[i].y, b[i].y, 1e-6) << i;
  }
  double least = 0, greatest = 0;
  ASSERT_EQ(queued.GetRadiusRange(-19, -11, &least, &greatest), 1);
  EXPECT_NEAR(greatest, 67, 1e-6);

  // A run that turns, an outline below the axis (its mirror cuts) and a
  // stamp, then the section replaced: nothing of the queue reaches it.
  CModelWorkPiece replaced;
  CPolygon2D at = tool;
  replaced.QueueSweep(at, -1, 0);
  at.Move(-1, 0);
  replaced.QueueSweep(at, -1, 0.5);
  CPolygon2D below = Rect(-100, -98, -80, -60);
  replaced.QueueStamp(below);
  // The expected outline is an uncut blank, so a surviving sweep or stamp would show as extra
  // corners. The count of 0 below shows that the queue was dropped, not cut before the
  // replacement.
  EXPECT_EQ(replaced.CreateBlank(300, 0, 0, 68), 1);
  ExpectSection(replaced, {{-300, 68}, {0, 68}, {0, 0}, {-300, 0}});
  EXPECT_EQ(replaced.TakeCutsMade(), 0u);
  replaced.QueueStamp(below);
  replaced.Reset();
  EXPECT_TRUE(Section(replaced).empty());
  CModelWorkPiece mirrored;
  mirrored.QueueStamp(below);
  EXPECT_EQ(mirrored.FlushCuts(), 1);
  ASSERT_EQ(mirrored.GetRadiusRange(-99, -99, &least, &greatest), 1);
  EXPECT_NEAR(greatest, 60, 1e-6) << "the stamp below the axis cut its mirror";
}

TEST(Workpiece, BoxFollowsTheSection) {
  CModelWorkPiece wp;
  CBox3D box;
  ASSERT_EQ(wp.GetBox(box), 1);
  EXPECT_EQ(box.x0, -68);
  EXPECT_EQ(box.y0, -68);
  EXPECT_EQ(box.z0, -300);
  EXPECT_EQ(box.x1, 68);
  EXPECT_EQ(box.y1, 68);
  EXPECT_EQ(box.z1, 0);
  // The tool crosses the axis, so it takes off the last 10 of the piece whole and z1 goes from 0
  // to -10.
  CPolygon2D face = Rect(-10, 5, -1, 80);
  wp.Cut(face, 0, -1);
  ASSERT_EQ(wp.GetBox(box), 1);
  EXPECT_EQ(box.z1, -10);
}

TEST(Workpiece, CopyFromAndIntersects) {
  CModelWorkPiece wp;
  wp.CopyFrom(&wp);  // returns at once
  ExpectSection(wp, kDefaultBlank);
  EXPECT_EQ(wp.Intersects(&wp), 1);

  CModelWorkPiece other;
  // The blank starts at the position's z and runs to the right: from -250 with length 100 it ends
  // at -150. Position, section and display flag all differ from the defaults, so each has to come
  // from the copy.
  other.SetPosition(CPoint3D(0, 0, -250));
  other.CreateBlank(100, 0, 0, 30);
  other.SetShowSection(1);
  wp.CopyFrom(&other);
  ExpectSection(wp, {{-250, 30}, {-150, 30}, {-150, 0}, {-250, 0}});
  EXPECT_EQ(wp.GetPosition(), CPoint3D(0, 0, -250));
  EXPECT_EQ(wp.IsShowSection(), 1u);

  CModelNode plain;  // no outline
  EXPECT_EQ(wp.Intersects(&plain), 0);
  EXPECT_EQ(wp.Intersects(nullptr), 0);
}

TEST(WorkpieceFile, DefaultBlankLayout) {
  CModelWorkPiece wp;
  const std::string b = Bytes(wp);
  // 10 bytes of tag, 24 of position, 4 of flag, 8 of step, 40 zero bytes, 4 of count and 4
  // vertices of 16 bytes make 154. The tests below patch records at these offsets.
  ASSERT_EQ(b.size(), 154u);
  EXPECT_EQ(b.substr(0, 10), std::string("\x09WORKPIECE"));
  double d[3];
  std::memcpy(d, b.data() + 10, 24);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(d[1], 0.0);
  EXPECT_EQ(d[2], -300.0);
  uint32_t flag;
  std::memcpy(&flag, b.data() + 34, 4);
  EXPECT_EQ(flag, 0u);
  double step;
  std::memcpy(&step, b.data() + 38, 8);
  EXPECT_EQ(step, 1.0);
  EXPECT_EQ(b.substr(46, 40), std::string(40, '\0'));
  int32_t n;
  std::memcpy(&n, b.data() + 86, 4);
  EXPECT_EQ(n, 4);
  for (int i = 0; i < 4; ++i) {
    double uv[2];
    std::memcpy(uv, b.data() + 90 + 16 * i, 16);
    EXPECT_EQ(uv[0], kDefaultBlank[i].x);
    EXPECT_EQ(uv[1], kDefaultBlank[i].y);
  }
}

TEST(WorkpieceFile, CutSectionRoundTripsThroughAFile) {
  TempDir dir;
  CModelWorkPiece wp;
  // The groove adds four corners to the blank's four, so the file takes 90 + 16 * 8 = 218 bytes.
  CPolygon2D groove = Rect(-120, -100, 40, 80);
  ASSERT_EQ(wp.Cut(groove, -1, 0), 1);
  wp.SetShowSection(1);
  const std::string path = dir / "part.mod";
  ASSERT_EQ(wp.SaveToFile(path.c_str()), 1);
  const std::vector<tagPoint2D> cut = Section(wp);
  EXPECT_EQ(read_file(path).size(), 90 + 16 * cut.size());

  CModelWorkPiece back;
  back.Reset();
  int matched = -1;
  ASSERT_EQ(back.LoadFromFile(path.c_str(), &matched), 1);
  EXPECT_EQ(matched, 1);
  EXPECT_EQ(back.IsShowSection(), 1u);
  const std::vector<tagPoint2D> got = Section(back);
  ASSERT_EQ(got.size(), cut.size());
  for (size_t i = 0; i < cut.size(); ++i) {
    EXPECT_EQ(got[i].x, cut[i].x);
    EXPECT_EQ(got[i].y, cut[i].y);
  }
  EXPECT_EQ(Bytes(back), read_file(path));

  // A path that cannot be opened or created gives 0, whereas a damaged file throws.
  EXPECT_EQ(back.LoadFromFile((dir / "missing.mod").c_str(), &matched), 0);
  EXPECT_EQ(back.SaveToFile((dir / "no/such/folder.mod").c_str()), 0);
}

TEST(WorkpieceFile, OtherTagsLoadNothing) {
  TempDir dir;
  CModelWorkPiece source;
  source.CreateBlank(100, 0, 0, 20);
  const std::string good = Bytes(source);
  std::string other_name = good;
  other_name[9] = 'F';  // "WORKPIECF"
  std::string long_tag = good;
  long_tag[0] = static_cast<char>(0xFF);  // never read as a long string
  std::string short_tag = good;
  short_tag[0] = 8;
  for (const std::string& bytes : {other_name, long_tag, short_tag, std::string("\x04PART")}) {
    write_file(dir / "other.mod", bytes);
    CModelWorkPiece wp;
    int matched = -1;
    // The return value only says that the file was read; whether it held a workpiece comes back in
    // matched.
    EXPECT_EQ(wp.LoadFromFile((dir / "other.mod").c_str(), &matched), 1);
    EXPECT_EQ(matched, 0);
    ExpectSection(wp, kDefaultBlank);
  }
  CModelWorkPiece blank;
  write_file(dir / "blank.mod", Bytes(blank));
  int matched = -1;
  EXPECT_EQ(blank.LoadFromFile((dir / "blank.mod").c_str(), &matched), 1);
  EXPECT_EQ(matched, 1);
}

TEST(WorkpieceFile, DamageRaisesTheArchiveErrorAndChangesNothing) {
  TempDir dir;
  CModelWorkPiece blank;
  const std::string good = Bytes(blank);
  std::vector<std::string> damaged;
  // Takes each proper prefix of the record, from 0 to 153 bytes, so the data ends at every
  // possible place once.
  for (size_t len = 0; len < good.size(); ++len) damaged.push_back(good.substr(0, len));
  std::string huge_count = good;
  const int32_t big = 0x7FFFFFFF;
  huge_count.replace(86, 4, reinterpret_cast<const char*>(&big), 4);
  damaged.push_back(huge_count);
  const double bad_values[] = {1e300, std::nan(""), 10000.001, -10000.001, HUGE_VAL};
  for (double v : bad_values) {
    // In the default record these are position x, position z, the u of the first vertex and the v
    // of the last one, at 90 + 48 + 8 = 146.
    for (size_t at : {size_t{10}, size_t{26}, size_t{90}, size_t{90 + 16 * 3 + 8}}) {
      std::string b = good;
      PutDouble(b, at, v);
      damaged.push_back(b);
    }
  }
  for (double step : {0.0, std::nan(""), 1e-300, 0.0999, -1.0, HUGE_VAL}) {
    std::string b = good;
    PutDouble(b, 38, step);
    damaged.push_back(b);
  }
  // Vertex counts that outline nothing; 0, the removed workpiece, loads.
  for (int32_t few : {-5, -1, 1, 2}) {
    std::string b = good;
    b.replace(86, 4, reinterpret_cast<const char*>(&few), 4);
    damaged.push_back(b);
  }

  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    write_file(dir / "bad.mod", damaged[i]);
    CModelWorkPiece wp;
    // Length 120 and radius 40 differ from the section in the damaged record, so vertices taken
    // over before the error would show up in the byte comparison.
    wp.CreateBlank(120, 0, 0, 40);
    const std::string before = Bytes(wp);
    EXPECT_THROW(wp.LoadFromFile((dir / "bad.mod").c_str()), CArchiveException);
    EXPECT_EQ(Bytes(wp), before);
  }

  // Exactly 10000 mm is still a coordinate.
  std::string edge = good;
  // Tries the limit with both signs, once in a vertex and once in the position; 10000.001 at the
  // same offsets is refused above.
  PutDouble(edge, 90, -10000.0);
  PutDouble(edge, 26, 10000.0);
  CModelWorkPiece wp;
  ASSERT_EQ(LoadBytes(wp, edge), 1);
  EXPECT_EQ(Section(wp)[0].x, -10000.0);
  EXPECT_EQ(wp.GetPosition().z, 10000.0);
}

// A count of 0 is the removed workpiece: the section is emptied. A negative
// count is a damaged file (DamageRaisesTheArchiveErrorAndChangesNothing).
TEST(WorkpieceFile, CountOfZeroEmptiesTheSection) {
  CModelWorkPiece blank;
  // The record ends right behind the count, so a loader that still expected vertices would run out
  // of data.
  std::string b = Bytes(blank).substr(0, 90);
  const int32_t n = 0;
  b.replace(86, 4, reinterpret_cast<const char*>(&n), 4);
  CModelWorkPiece wp;
  ASSERT_EQ(LoadBytes(wp, b), 1);
  EXPECT_TRUE(Section(wp).empty());
}
