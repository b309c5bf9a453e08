// Writes the machine meshes under model/ as ASCII STL: boxes and cylinders in
// millimetres, each in the frame its part is placed in (spindle on z, y up).
// The scene draws the chuck (radius 120, z -400 to -260) and the turret body
// (160 x 160) itself; the meshes fit around them:
// - bed, placed at (-350, -550, -750): its top carries the bed rails at y -270;
// - headstock, at (-350, -265, -750): a block behind the chuck with the
//   spindle nose (radius 100) ending at z -400 on the spindle axis;
// - bed rails, in the workbench frame (-140, -270, -400): two ways along z
//   under the whole Z travel (55 to 700);
// - slide base (saddle), at (-160, 30, 0) after the Z move, and its slide
//   rails across it at (-160, 105, 95);
// - slide, at (320, 120, 95) turned 90 degrees about (0, -1, 0) after the X
//   move: the cross slide whose top (y 180) carries the turret;
// - turret cover, at (-80, -10, -80) in the turret's frame: a 160 x 160 plate;
// - nut, at (-5, 10, -5): a hexagonal nut drawn twelve times on the cover.
// No solid name begins with "normal", which the reader takes for a facet.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct V {
  double x, y, z;
};

V Sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Tri {
  V n, a, b, c;
};

class Mesh {
 public:
  // A triangle facing `out` (its winding is made counter-clockwise seen from
  // there; the normal is the unit vector of the winding).
  void Add(V a, V b, V c, V out) {
    V n = Cross(Sub(b, a), Sub(c, a));
    if (Dot(n, out) < 0) {
      std::swap(b, c);
      n = {-n.x, -n.y, -n.z};
    }
    const double len = std::sqrt(Dot(n, n));
    if (len == 0) return;
    tris.push_back({{n.x / len, n.y / len, n.z / len}, a, b, c});
  }
  void Quad(V a, V b, V c, V d, V out) {
    Add(a, b, c, out);
    Add(a, c, d, out);
  }
  void Box(double x0, double y0, double z0, double x1, double y1, double z1) {
    const V p[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                    {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    Quad(p[0], p[1], p[2], p[3], {0, 0, -1});
    Quad(p[4], p[5], p[6], p[7], {0, 0, 1});
    Quad(p[0], p[1], p[5], p[4], {0, -1, 0});
    Quad(p[3], p[2], p[6], p[7], {0, 1, 0});
    Quad(p[0], p[3], p[7], p[4], {-1, 0, 0});
    Quad(p[1], p[2], p[6], p[5], {1, 0, 0});
  }
  // A closed cylinder (prism of `sides` faces) about an axis parallel to y
  // (axis 'y', centre (cx, cz)) or to z (axis 'z', centre (cx, cy)), from h0
  // to h1 along it.
  void Cylinder(char axis, double c1, double c2, double r, double h0, double h1, int sides) {
    auto at = [&](double ang, double h) -> V {
      const double u = c1 + r * std::cos(ang), w = c2 + r * std::sin(ang);
      return axis == 'y' ? V{u, h, w} : V{u, w, h};
    };
    auto radial = [&](double ang) -> V {
      return axis == 'y' ? V{std::cos(ang), 0, std::sin(ang)} : V{std::cos(ang), std::sin(ang), 0};
    };
    const V lo = axis == 'y' ? V{c1, h0, c2} : V{c1, c2, h0};
    const V hi = axis == 'y' ? V{c1, h1, c2} : V{c1, c2, h1};
    const V down = axis == 'y' ? V{0, -1, 0} : V{0, 0, -1};
    const V up = {-down.x, -down.y, -down.z};
    const double step = 2 * 3.14159265358979323846 / sides;
    for (int i = 0; i < sides; ++i) {
      const double a0 = i * step, a1 = (i + 1) * step;
      Quad(at(a0, h0), at(a1, h0), at(a1, h1), at(a0, h1), radial((a0 + a1) / 2));
      Add(lo, at(a0, h0), at(a1, h0), down);
      Add(hi, at(a0, h1), at(a1, h1), up);
    }
  }
  std::vector<Tri> tris;
};

bool Write(const std::string& path, const char* solid, const Mesh& m) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "solid %s\n", solid);
  for (const Tri& t : m.tris) {
    std::fprintf(f, "  facet normal %.9g %.9g %.9g\n    outer loop\n", t.n.x, t.n.y, t.n.z);
    for (const V& v : {t.a, t.b, t.c}) std::fprintf(f, "      vertex %.6f %.6f %.6f\n", v.x, v.y, v.z);
    std::fprintf(f, "    endloop\n  endfacet\n");
  }
  std::fprintf(f, "endsolid %s\n", solid);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: meshgen OUT_FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Part {
    const char* file;
    const char* solid;
    Mesh mesh;
  };
  std::vector<Part> parts;

  Mesh bed;  // world x -350..250, y -550..-270, z -750..700
  bed.Box(0, 40, 0, 600, 280, 1450);
  bed.Box(-20, 0, -20, 620, 40, 1470);
  parts.push_back({"导轨座.STL", "bed", bed});

  Mesh head;  // world x -250..250, y -270..135, z -750..-420; nose to z -400
  head.Box(100, -5, 0, 600, 400, 330);
  head.Cylinder('z', 350, 265, 100, 330, 350, 32);
  parts.push_back({"主轴箱.STL", "headstock", head});

  Mesh ways;  // workbench frame
  ways.Box(-140, 0, 0, -100, 30, 1100);
  ways.Box(220, 0, 0, 260, 30, 1100);
  parts.push_back({"导轨.STL", "bed_rails", ways});

  Mesh slide_rails;
  slide_rails.Box(0, 0, 10, 440, 15, 30);
  slide_rails.Box(0, 0, 150, 440, 15, 170);
  parts.push_back({"滑台导轨.STL", "slide_rails", slide_rails});

  Mesh saddle;
  saddle.Box(0, 0, 0, 440, 75, 350);
  parts.push_back({"滑台座.STL", "slide_base", saddle});

  Mesh slide;  // local (a, b, c) lands at (320 - c, 120 + b, 95 + a)
  slide.Box(-10, 0, 200, 170, 60, 440);
  parts.push_back({"滑台.STL", "slide", slide});

  Mesh cover;
  cover.Box(0, 0, 0, 160, 20, 160);
  parts.push_back({"刀架盖.STL", "turret_cover", cover});

  Mesh nut;
  nut.Cylinder('y', 5, 5, 5.7735, 0, 6, 6);
  parts.push_back({"螺帽.STL", "nut", nut});

  for (const Part& p : parts) {
    if (!Write(dir + "/" + p.file, p.solid, p.mesh)) {
      std::fprintf(stderr, "meshgen: cannot write %s/%s\n", dir.c_str(), p.file);
      return 1;
    }
  }
  return 0;
}
