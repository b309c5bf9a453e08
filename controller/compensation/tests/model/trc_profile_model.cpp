// The random profile runner and its independent offset model. See
// trc_profile_model.h.
#include "controller/compensation/tests/model/trc_profile_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace trc_model {
namespace {

// ------------------------------------------------------------------ geometry

struct V {
  double x;  // X as a radius value
  double z;
};
V operator+(V a, V b) { return {a.x + b.x, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.z - b.z}; }
V operator*(double k, V a) { return {k * a.x, k * a.z}; }
double dot(V a, V b) { return a.x * b.x + a.z * b.z; }
double norm(V a) { return std::hypot(a.x, a.z); }
V unit(V a) { return (1.0 / norm(a)) * a; }
// G41 keeps the tool left of the travel (Z right, X up), G42 right.
V side_normal(int side, V t) { return side == 41 ? V{t.z, -t.x} : V{-t.z, t.x}; }

constexpr double kPi = 3.14159265358979323846;
constexpr double kTurn = 2.0 * kPi;

// Minimum of f on [lo, hi] by golden section; f unimodal there.
template <class F>
double golden_min(F f, double lo, double hi, double* at) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double a = lo, b = hi;
  double c = b - g * (b - a), d = a + g * (b - a);
  double fc = f(c), fd = f(d);
  for (int n = 0; n < 200 && b - a > 1e-13 * (1.0 + std::fabs(a) + std::fabs(b)); ++n) {
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - g * (b - a);
      fc = f(c);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + g * (b - a);
      fd = f(d);
    }
  }
  *at = 0.5 * (a + b);
  return f(*at);
}

// An offset curve of one element, the whole curve (an infinite line, a
// full circle or ellipse, an unbounded parabola), with a travel parameter.
struct Curve {
  enum Kind { LINE, CIRCLE, ELLIPSE, PARABOLA } kind = LINE;
  V o{};               // a point of the line, a centre, a vertex
  V d{};               // the line's unit travel direction
  double c = 1.0;      // own u axis (c, s); own v axis (-s, c)
  double s = 0.0;
  double rho = 0.0;    // circle radius
  double A = 0.0;      // ellipse semi-axis along own v
  double B = 0.0;      // along own u
  double p = 0.0;      // parabola parameter
  int sense = 1;       // travel toward a growing parameter (+1) or not

  bool closed() const { return kind == CIRCLE || kind == ELLIPSE; }
  V own(V q) const {
    const V w = q - o;
    return {w.x * c + w.z * s, -w.x * s + w.z * c};
  }
  V back(double u, double v) const { return {o.x + u * c - v * s, o.z + u * s + v * c}; }

  // The point at parameter t: the arc length along a line, the angle
  // about a circle's centre (+X toward +Z), the eccentric angle of an
  // ellipse (own u = B cos t, v = A sin t), own v of a parabola.
  V at(double t) const {
    switch (kind) {
      case LINE: return o + t * d;
      case CIRCLE: return o + rho * V{std::cos(t), std::sin(t)};
      case ELLIPSE: return back(B * std::cos(t), A * std::sin(t));
      case PARABOLA: return back(t * t / (2.0 * p), t);
    }
    return o;
  }

  // Signed value whose zero set is the curve, scaled to about a length
  // near it: for sign changes and near misses.
  double level(V q) const {
    switch (kind) {
      case LINE: return (q.x - o.x) * d.z - (q.z - o.z) * d.x;
      case CIRCLE: return norm(q - o) - rho;
      case ELLIPSE: {
        const V w = own(q);
        const double bb = std::max(B, 1e-9), aa = std::max(A, 1e-9);
        const double f = w.x * w.x / (bb * bb) + w.z * w.z / (aa * aa) - 1.0;
        const double g = 2.0 * std::hypot(w.x / (bb * bb), w.z / (aa * aa));
        return g > 0.0 ? f / g : f;
      }
      case PARABOLA: {
        const V w = own(q);
        return (w.x - w.z * w.z / (2.0 * p)) / std::hypot(1.0, w.z / p);
      }
    }
    return 0.0;
  }

  // Distance from q to the curve, and the parameter of the nearest point.
  double distance(V q, double* foot) const {
    switch (kind) {
      case LINE: {
        *foot = dot(q - o, d);
        return std::fabs(level(q));
      }
      case CIRCLE: {
        *foot = std::atan2(q.z - o.z, q.x - o.x);
        return std::fabs(norm(q - o) - rho);
      }
      case ELLIPSE: {
        auto f = [&](double t) {
          const V e = at(t);
          return norm(q - e);
        };
        const int n = 720;
        int best = 0;
        double bd = f(0.0);
        for (int i = 1; i < n; ++i) {
          const double v = f(kTurn * i / n);
          if (v < bd) {
            bd = v;
            best = i;
          }
        }
        const double h = kTurn / n;
        return golden_min(f, kTurn * best / n - h, kTurn * best / n + h, foot);
      }
      case PARABOLA: {
        const V w = own(q);
        const double reach = std::fabs(w.x - w.z * w.z / (2.0 * p)) + 1.0;
        auto f = [&](double t) { return norm(q - at(t)); };
        const int n = 256;
        int best = 0;
        double bd = f(w.z - reach);
        for (int i = 1; i <= n; ++i) {
          const double v = f(w.z - reach + 2.0 * reach * i / n);
          if (v < bd) {
            bd = v;
            best = i;
          }
        }
        const double h = 2.0 * reach / n;
        const double t0 = w.z - reach + 2.0 * reach * best / n;
        return golden_min(f, t0 - h, t0 + h, foot);
      }
    }
    return 0.0;
  }
  double distance(V q) const {
    double t = 0.0;
    return distance(q, &t);
  }
};

// The crossings of two curves: b's level along a's parameter, sampled and
// refined; a touch closer than half a unit counts as one crossing. Open
// curves are searched within `reach` of the parameter t0.
std::vector<V> crossings(const Curve& a, const Curve& b, double t0, double reach) {
  std::vector<V> out;
  const bool closed = a.closed();
  const int n = closed ? 4096 : 8192;
  const double lo = closed ? 0.0 : t0 - reach;
  const double span = closed ? kTurn : 2.0 * reach;
  auto t_of = [&](int i) { return lo + span * i / n; };
  auto g = [&](double t) { return b.level(a.at(t)); };
  auto add = [&](double t) {
    const V q = a.at(t);
    for (const V& k : out)
      if (norm(k - q) < 1.0) return;
    out.push_back(q);
  };
  auto root = [&](double x0, double x1) {
    double g0 = g(x0);
    for (int it = 0; it < 200 && x1 - x0 > 1e-14 * (1.0 + std::fabs(x0)); ++it) {
      const double m = 0.5 * (x0 + x1);
      const double gm = g(m);
      if ((gm < 0.0) == (g0 < 0.0)) {
        x0 = m;
        g0 = gm;
      } else {
        x1 = m;
      }
    }
    add(0.5 * (x0 + x1));
  };
  std::vector<double> gs(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) gs[static_cast<size_t>(i)] = g(t_of(i));
  for (int i = 0; i < n; ++i) {
    const double g0 = gs[static_cast<size_t>(i)], g1 = gs[static_cast<size_t>(i) + 1];
    if (g0 == 0.0) add(t_of(i));
    if ((g0 < 0.0) != (g1 < 0.0) && g1 != 0.0) root(t_of(i), t_of(i + 1));
    // A dip toward zero between samples may hide two crossings or a touch.
    if (i + 2 <= n) {
      const double g2 = gs[static_cast<size_t>(i) + 2];
      if ((g0 < 0.0) == (g1 < 0.0) && (g1 < 0.0) == (g2 < 0.0) && std::fabs(g1) < std::fabs(g0) &&
          std::fabs(g1) <= std::fabs(g2)) {
        const double sg = g1 < 0.0 ? -1.0 : 1.0;
        double tm = 0.0;
        const double m = golden_min([&](double t) { return sg * g(t); }, t_of(i), t_of(i + 2), &tm);
        if (m < 0.0) {
          root(t_of(i), tm);
          root(tm, t_of(i + 2));
        } else if (m < 0.5) {
          add(tm);
        }
      }
    }
  }
  return out;
}

// ------------------------------------------------------------- elements

// One element as compensation received it, X as a radius value.
struct Element {
  int kind = 1;  // 1 line (any straight kind), 2/3 arc, 124/126, 144/146
  V s{}, e{};
  V centre{};    // arc or ellipse centre, parabola vertex
  int angle = 0; // arc radius word, ellipse rotation, parabola axis (0.001 degree)
  double a = 0.0, b = 0.0;  // ellipse semi-axes (a along own v); parabola p in a
  int line = 0;
};

int kind_of(u8 k) {
  switch (k) {
    case 2: case 7: return 2;
    case 3: case 8: return 3;
    case 124: case 126: case 144: case 146: return k;
    default: return 1;
  }
}

Element element_of(const TrcElement& el, const TrcPoint& start) {
  Element e;
  e.kind = kind_of(el.kind);
  e.s = {static_cast<double>(start.x / 2), static_cast<double>(start.z)};
  e.e = {static_cast<double>(el.end.x / 2), static_cast<double>(el.end.z)};
  e.centre = e.s + V{static_cast<double>(el.i), static_cast<double>(el.k)};
  e.angle = el.r_or_angle;
  e.a = el.a_or_p;
  e.b = el.b;
  e.line = el.line;
  return e;
}

void axes(int angle, bool parabola, double* c, double* s) {
  // The four axis directions are exact for a parabola; an ellipse turned
  // by a quarter is the same as one turned by three.
  const double phi = angle / 1000.0 * kPi / 180.0;
  *c = std::cos(phi);
  *s = std::sin(phi);
  if (parabola && angle % 90000 == 0) {
    *c = std::round(*c);
    *s = std::round(*s);
  }
  if (!parabola && std::fabs(*c) < 1e-5) {
    *c = 0.0;
    *s = 1.0;
  }
}

// The programmed element itself as a curve (no offset).
Curve programmed(const Element& e) {
  Curve k;
  switch (e.kind) {
    case 1:
      k.kind = Curve::LINE;
      k.o = e.s;
      k.d = unit(e.e - e.s);
      break;
    case 2: case 3:
      k.kind = Curve::CIRCLE;
      k.o = e.centre;
      // The radius word the arc carries (the distance to its start,
      // truncated).
      k.rho = std::fabs(static_cast<double>(e.angle));
      k.sense = e.kind == 2 ? 1 : -1;
      break;
    case 124: case 126:
      k.kind = Curve::ELLIPSE;
      k.o = e.centre;
      axes(e.angle, false, &k.c, &k.s);
      k.A = e.a;
      k.B = e.b;
      k.sense = e.kind == 124 ? 1 : -1;
      break;
    default:
      k.kind = Curve::PARABOLA;
      k.o = e.centre;
      axes(e.angle, true, &k.c, &k.s);
      k.p = e.a;
      k.sense = e.kind == 146 ? 1 : -1;
      break;
  }
  return k;
}

// Unit travel direction of a parabola element at a point of it.
V parabola_tangent(const Curve& k, V q) {
  const double v = k.own(q).z;
  const double tu = v / k.p, tv = 1.0;
  const double l = std::hypot(tu, tv);
  const double su = k.sense * tu / l, sv = k.sense * tv / l;
  return {su * k.c - sv * k.s, su * k.s + sv * k.c};
}

bool g_rounded_copy = false;

// The offset curve on a side: the line moved by r, the circle and the
// ellipse grown or shrunk by r, and for a parabola the parabola on the same
// axis line through the offsets of its two ends.
Curve offset(const Element& e, int side, double r) {
  Curve k = programmed(e);
  switch (k.kind) {
    case Curve::LINE:
      k.o = e.s + r * side_normal(side, k.d);
      break;
    case Curve::CIRCLE:
      // G42 runs outside a G03 arc and G41 outside a G02 one.
      k.rho += ((side == 42) == (e.kind == 3)) ? r : -r;
      break;
    case Curve::ELLIPSE: {
      const double sg = ((side == 41) == (e.kind == 124)) ? r : -r;
      k.A += sg;
      k.B += sg;
      break;
    }
    case Curve::PARABOLA: {
      // The offset ends are whole units (truncated), and the copy passes
      // through them.
      auto trunc = [](V q) { return V{std::trunc(q.x), std::trunc(q.z)}; };
      const V s1 = trunc(e.s + r * side_normal(side, parabola_tangent(k, e.s)));
      const V e1 = trunc(e.e + r * side_normal(side, parabola_tangent(k, e.e)));
      const V eu{k.c, k.s}, ev{-k.s, k.c};
      auto near_vertex = [&](V q) { return std::fabs(q.x - k.o.x) < 3 && std::fabs(q.z - k.o.z) < 3; };
      if (near_vertex(e.s) || near_vertex(e.e)) {
        const V from = near_vertex(e.s) ? s1 : e1;
        const V to = near_vertex(e.s) ? e1 : s1;
        const double du = dot(to - from, eu), dv = dot(to - from, ev);
        k.o = from;
        k.p = dv * dv / (2.0 * du);
      } else {
        const V ls = k.own(s1), le = k.own(e1);
        double u0 = 0.0;
        if (std::fabs(ls.z * ls.z - le.z * le.z) < 1e-5 || std::fabs(std::fabs(ls.z) - std::fabs(le.z)) <= 2.0) {
          // Symmetric ends (as far either side of the axis as whole units
          // tell): the vertex moves by r along the axis, toward the concave
          // side.
          const bool up = (e.kind == 146) == (side == 41);
          u0 = up ? r : -r;
        } else {
          u0 = (ls.z * ls.z * le.x - le.z * le.z * ls.x) / (ls.z * ls.z - le.z * le.z);
        }
        k.p = ls.z * ls.z / 2.0 / (ls.x - u0);
        k.o = k.o + u0 * eu;
      }
      if (g_rounded_copy) {
        // As the copy is stored: vertex and parameter rounded to whole
        // units.
        k.p = std::round(k.p);
        k.o = s1 + V{std::round(k.o.x - s1.x), std::round(k.o.z - s1.z)};
      }
      break;
    }
  }
  return k;
}

// Parameter distance from `from` to `to` along a curve in its travel sense
// (forward) or against it; -1 when an open curve does not get there.
double along(const Curve& k, double from, double to, bool forward) {
  double d = (to - from) * k.sense * (forward ? 1.0 : -1.0);
  if (k.closed()) {
    d = std::fmod(d, kTurn);
    if (d < 0.0) d += kTurn;
    return d;
  }
  return d < -1e-9 ? -1.0 : std::max(d, 0.0);
}

// The point of the curve at the parameter distance() gave for q.
V nearest(const Curve& k, V q, double t) {
  if (k.kind == Curve::CIRCLE) return k.o + k.rho * unit(q - k.o);
  return k.at(t);
}

double foot_of(const Curve& k, V q) {
  double t = 0.0;
  k.distance(q, &t);
  return t;
}

// Whether the foot of q on an element's offset lies between the offsets of
// the element's ends (within `slack` units along the curve).
bool within_span(const Element& e, int side, double r, V q, double slack) {
  const Curve k = offset(e, side, r);
  double ts = foot_of(k, e.s), te = foot_of(k, e.e);
  const double tq = foot_of(k, q);
  if (k.kind == Curve::PARABOLA) {
    // The copy runs between the offsets of the ends, in whole units.
    const Curve g = programmed(e);
    auto end = [&](V pt) {
      const V o = pt + r * side_normal(side, parabola_tangent(g, pt));
      return k.own(V{std::trunc(o.x), std::trunc(o.z)}).z;
    };
    ts = end(e.s);
    te = end(e.e);
  }
  if (!k.closed()) {
    const double lo = std::min(ts, te), hi = std::max(ts, te);
    return tq >= lo - slack && tq <= hi + slack;
  }
  const double size = k.kind == Curve::CIRCLE ? k.rho : std::max(k.A, k.B);
  const double eps = slack / std::max(size, 1.0);
  const double span = along(k, ts, te, true), to = along(k, ts, tq, true);
  return to <= span + eps || to >= kTurn - eps;
}

// Within the element, loosely: on a closed offset between its ends and
// 0.15 rad either side, on a parabola within its span and a tenth of it (and
// ten nose radii) either side, anywhere on a line.
bool within_element(const Element& e, int side, double r, V q) {
  const Curve k = offset(e, side, r);
  if (k.kind == Curve::LINE) return true;
  if (k.closed()) {
    const double size = k.kind == Curve::CIRCLE ? k.rho : std::max(k.A, k.B);
    return within_span(e, side, r, q, 0.15 * std::max(size, 1.0));
  }
  const double span = std::fabs(k.own(e.e).z - k.own(e.s).z);
  return within_span(e, side, r, q, 0.1 * span + 10.0 * r);
}

// ------------------------------------------------------------ profiles

double grid(double units) { return std::round(units / 10.0) * 10.0; }
V grid(V p) { return {grid(p.x), grid(p.z)}; }
std::string mm(double units) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", std::round(units / 10.0) / 1000.0);
  return buf;
}
std::string xz(V p) { return "X" + mm(2.0 * p.x) + " Z" + mm(p.z); }

struct Gen {
  std::mt19937 rng;
  explicit Gen(uint32_t seed) : rng(seed) {}
  double uni(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  V away(V p, double lo, double hi) {
    const double ang = uni(0, kTurn), l = uni(lo, hi);
    return grid(p + l * V{std::cos(ang), std::sin(ang)});
  }
  std::string line(V* at) {
    *at = away(*at, 50000, 300000);
    return "G01 " + xz(*at);
  }
  // An arc by its centre, 3-30 mm, sweeping 20-160 degrees (now and then
  // up to 270).
  std::string arc(V* at) {
    const V c = away(*at, 30000, 300000);
    const double rho = norm(*at - c);
    const bool g02 = pick(2) != 0;
    const double sweep = (pick(7) == 0 ? uni(160, 270) : uni(20, 160)) * kPi / 180.0;
    const double f0 = std::atan2(at->z - c.z, at->x - c.x);
    const double f1 = g02 ? f0 + sweep : f0 - sweep;
    // Of the grid points at angles near the aimed end, the one nearest the
    // circle, so that the radius at the end matches the one at the start.
    V end = grid(c + rho * V{std::cos(f1), std::sin(f1)});
    for (int i = -200; i <= 200; ++i) {
      const double f = f1 + i * 20.0 / rho;
      const V q = grid(c + rho * V{std::cos(f), std::sin(f)});
      if (std::fabs(norm(q - c) - rho) < std::fabs(norm(end - c) - rho)) end = q;
    }
    const std::string text = std::string(g02 ? "G02 " : "G03 ") + xz(end) + " I" +
                             mm(c.x - at->x) + " K" + mm(c.z - at->z);
    *at = end;
    return text;
  }
  // An ellipse of 2-40 mm from the point, spanning 20-160 degrees.
  std::string ellipse(V* at) {
    const double b = grid(uni(20000, 380000));
    const double a = grid(b + uni(10000, 400000 - b));
    const int q = static_cast<int>(std::round(uni(0, 179))) * 1000;
    const bool g62 = pick(2) != 0;
    double c = 0.0, s = 0.0;
    axes(q, false, &c, &s);
    const double t0 = uni(0, kTurn);
    const double span = uni(20, 160) * kPi / 180.0;
    const double t1 = g62 ? t0 + span : t0 - span;
    auto pt = [&](double t) {
      const double u = b * std::cos(t), v = a * std::sin(t);
      return grid(V{u * c - v * s, u * s + v * c});
    };
    const V end = *at + (pt(t1) - pt(t0));
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %s A%s B%s Q%d", g62 ? "G6.2" : "G6.3", xz(end).c_str(),
                  mm(a).c_str(), mm(b).c_str(), q);
    *at = end;
    return buf;
  }
  // A parabola of p = 2-20 mm from the point, 2-30 mm (at most 2.5 p)
  // across its axis, now and then across its vertex.
  std::string parabola(V* at) {
    const double p = grid(uni(20000, 200000));
    const int th = static_cast<int>(std::round(uni(0, 359))) * 1000;
    double c = 0.0, s = 0.0;
    axes(th, true, &c, &s);
    const double reach = 1.5 * p;
    const double v0 = uni(-reach, reach);
    const double span = uni(20000, std::fmin(300000.0, 2.5 * p));
    const double v1 = pick(2) ? v0 + span : v0 - span;
    auto pt = [&](double v) {
      const double u = v * v / (2.0 * p);
      return grid(V{u * c - v * s, u * s + v * c});
    };
    const V end = *at + (pt(v1) - pt(v0));
    int q = th - 90000;
    if (q < 0) q += 360000;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %s P%d Q%d", v1 > v0 ? "G7.3" : "G7.2", xz(end).c_str(),
                  static_cast<int>(p / 10), q);
    *at = end;
    return buf;
  }
};

// What the profile asks for, element by element: 'L' line, 'A' arc, 'E'
// ellipse, 'P' parabola.
std::string pattern(Family f, Gen& g) {
  auto la = [&]() { return g.pick(5) < 3 ? 'L' : 'A'; };
  std::string out;
  switch (f) {
    case Family::Ellipse:
      out += la();
      out += 'E';
      if (g.pick(2)) out += 'E';
      out += la();
      break;
    case Family::Parabola: {
      out += la();
      switch (g.pick(4)) {
        case 0: out += "P"; break;
        case 1: out += "PP"; break;
        case 2: out += "PE"; break;
        default: out += "EP"; break;
      }
      out += la();
      break;
    }
    case Family::LineArc: {
      const int n = 2 + g.pick(4);
      for (int i = 0; i < n; ++i) out += la();
      break;
    }
    case Family::SideChange: {
      const int n = 3 + g.pick(3);
      const char kinds[] = {'L', 'L', 'A', 'E', 'P'};
      for (int i = 0; i < n; ++i) out += kinds[g.pick(5)];
      break;
    }
  }
  return out;
}

// ------------------------------------------------------------- watching

// One corner the emitter was handed, with its two elements and their sides
// (0 where an element carries no offset: the start-up line, the cancel
// line).
struct Corner {
  Element prev, next;
  int prev_side = 0, next_side = 0;
  TrcResult result{};
  double r = 0.0;
  bool refused = false;  // the emitter's check refused it
};

struct Watch {
  TrcDispatch real{};
  std::vector<Corner> corners;
  bool in_emit = false;
};
Watch g_watch;

int side_code(u8 mode) { return mode == 1 ? 41 : 42; }

// The corner in the window as the state machine sees it before it acts.
Corner corner_now() {
  Corner k;
  k.r = g_trc_radius;
  const TrcElement* w2 = g_trc_window[2];
  const TrcElement* w3 = g_trc_window[3];
  const TrcElement* w4 = g_trc_window[4];
  k.prev = element_of(*w3, w2->end);
  k.next = element_of(*w4, w3->end);
  const u8 own = g_trc_mode == 1 ? 1 : 2;
  const u8 other = own == 1 ? 2 : 1;
  const int side = side_code(g_trc_mode);
  if (g_trc_state[0] != 0) {  // the cancel: the line after carries no offset
    k.prev_side = side;
  } else if (g_trc_state[other] == 1) {  // a change while the start-up is held
    k.next_side = side;
  } else if (g_trc_state[other] == 2) {  // a side change
    k.prev_side = side == 41 ? 42 : 41;
    k.next_side = side;
  } else if (g_trc_state[own] == 1) {  // the start-up
    k.next_side = side;
  } else {
    k.prev_side = k.next_side = side;
  }
  return k;
}

void watched_emit(TrcResult* result, TrcPoint* prev_end) {
  Corner k = corner_now();
  const u16 before = g_alm_history.count;
  g_watch.real.emit(result, prev_end);
  k.result = *result;
  k.refused = g_alm_history.count != before;
  g_watch.corners.push_back(k);
}

// ------------------------------------------------------------- checking

constexpr double kOnCurve = 2.0;  // units

struct Checker {
  Figures* fig;
  const std::string* program;
  int keep;

  int profile = 0;
  void example(const std::string& what) {
    if (static_cast<int>(fig->examples.size()) < keep)
      fig->examples.push_back(what + " (profile " + std::to_string(profile) + ")\n" + *program);
  }

  // The distance of a point from an element's offset, with the figures of
  // the distance to the true offset of a conic. The point is the controller's
  // value converted to whole units (truncated or rounded), so the value
  // itself lies within a unit of it in X and in Z: the distance is taken
  // from the curve to that square.
  double off(const Element& e, int side, double r, V q) {
    const Curve k = offset(e, side, r);
    double t = 0.0;
    const double raw = k.distance(q, &t);
    double d = raw;
    if (raw > 1e-9) {
      const V n = (1.0 / raw) * (q - nearest(k, q, t));
      d = std::max(0.0, raw - std::fabs(n.x) - std::fabs(n.z));
    }
    // The distance to the true offset, as a figure, where the controller's curve
    // stands for it: beside the element, not where a crossing far along
    // extends it.
    if (e.kind >= 124 && within_element(e, side, r, q)) {
      const double t = std::fabs(programmed(e).distance(q) - r);
      double& worst = e.kind < 144 ? fig->worst_true_ellipse : fig->worst_true_parabola;
      worst = std::max(worst, t);
    }
    return d;
  }

  // Whether the corner's points lie on their offsets and a meeting point is
  // the crossing at the corner. Counts what is wrong when count is set.
  bool check(const Corner& k, bool count) {
    const int n = k.result.code;
    if (n < 1 || n > 4) return true;
    const V first{static_cast<double>(k.result.pts[0].x), static_cast<double>(k.result.pts[0].z)};
    const V last{static_cast<double>(k.result.pts[n - 1].x), static_cast<double>(k.result.pts[n - 1].z)};
    bool ok = true;
    char what[200];
    // A join within 1e-5 of a straight continuation takes one element's
    // offset point for both; the other offset passes that far away.
    const double slack = join_slack(k, first);
    const bool change = k.prev_side != k.next_side;
    bool crossing = true;  // the point or points lie on their offsets
    auto on = [&](const Element& e, int side, V q, double allow) {
      double d = off(e, side, k.r, q);
      // At a side change the controller may pass the tool over at a point beside
      // the corner that lies on one element's offset only (a transition
      // through a point at the nose radius from the corner).
      if (d > allow && change && std::fabs(norm(q - k.prev.e) - k.r) <= kOnCurve + 1.5) {
        crossing = false;
        if (count) ++fig->transitions;
        d = 0.0;
      }
      if (count) {
        ++fig->points;
        fig->worst_off = std::max(fig->worst_off, d > allow ? d : std::min(d, kOnCurve));
      }
      if (d > allow) {
        std::snprintf(what, sizeof what, "point %.0f,%.0f is %.2f units off the offset of line %d",
                      q.x, q.z, d, e.line);
        ok = false;
        if (count) {
          ++fig->off_curve;
          example(what);
        }
      }
    };
    if (k.prev_side) on(k.prev, k.prev_side, first, kOnCurve + (n == 1 ? slack : 0.0));
    if (k.next_side) on(k.next, k.next_side, last, kOnCurve + slack);
    if (count && slack > 0.0) ++fig->joins;
    if (!ok || !crossing || n != 1 || !k.prev_side || !k.next_side || slack > 0.0) return ok;
    if (!at_the_corner(k, first)) {
      std::snprintf(what, sizeof what, "point %.0f,%.0f is a crossing away from the corner of lines %d and %d",
                    first.x, first.z, k.prev.line, k.next.line);
      if (count) {
        ++fig->off_branch;
        example(what);
      }
      return false;
    }
    return true;
  }

  // At a join within 1e-5 of a straight continuation, or of an exact
  // reversal, the controller takes one element's offset point (or its mirror)
  // for both: the other offset passes r sin(turn) from it, and further by
  // as much as a conic's offset curve (the offset ellipse, the parabola
  // copy) lies from the true offset there.
  static double join_slack(const Corner& k, V q) {
    const V t1 = tangent(k.prev, k.prev.e), t2 = tangent(k.next, k.next.s);
    const double c = dot(t1, t2);
    if (std::fabs(c - 1.0) > 1.01e-5 && std::fabs(c + 1.0) > 1.01e-5) return 0.0;
    double apart = 0.0;
    const int sides[2] = {k.prev_side, k.next_side};
    const Element* els[2] = {&k.prev, &k.next};
    for (int i = 0; i < 2; ++i) {
      if (els[i]->kind < 124 || sides[i] == 0) continue;
      const Curve o = offset(*els[i], sides[i], k.r);
      double t = 0.0;
      o.distance(q, &t);
      apart += std::fabs(programmed(*els[i]).distance(nearest(o, q, t)) - k.r);
    }
    return k.r * std::sqrt(std::max(0.0, 1.0 - c * c)) + apart + 1.0;
  }

  static V tangent(const Element& e, V q) {
    const Curve k = programmed(e);
    switch (k.kind) {
      case Curve::LINE: return k.d;
      case Curve::CIRCLE: {
        const V w = unit(q - k.o);
        return k.sense * V{-w.z, w.x};
      }
      case Curve::ELLIPSE: {
        double t = 0.0;
        k.distance(q, &t);
        const V a = k.at(t + 1e-6), b = k.at(t - 1e-6);
        return k.sense * unit(a - b);
      }
      case Curve::PARABOLA: return parabola_tangent(k, q);
    }
    return k.d;
  }

  // The meeting point must be a crossing of the two offsets near the
  // corner on both of them. Near a tangent join two crossings may both be
  // near, and the solver's choice between them stands; one further round is
  // not the corner's, even when no other crossing is nearer.
  bool at_the_corner(const Corner& k, V q) {
    const Curve o1 = offset(k.prev, k.prev_side, k.r);
    const Curve o2 = offset(k.next, k.next_side, k.r);
    const V j = k.prev.e;
    const double reach = 20.0 * (k.r + norm(k.prev.e - k.prev.s) + norm(k.next.e - k.next.s));
    const bool swap = !o1.closed() && o2.closed();
    const Curve& a = swap ? o2 : o1;
    const Curve& b = swap ? o1 : o2;
    const std::vector<V> xs = crossings(a, b, foot_of(a, j), reach);
    if (xs.empty()) return true;  // a touch the sampling misses
    size_t mine = 0;
    for (size_t i = 1; i < xs.size(); ++i)
      if (norm(xs[i] - q) < norm(xs[mine] - q)) mine = i;
    // Offsets that run within 2 units of each other for a stretch have no
    // single crossing to compare with.
    if (norm(xs[mine] - q) > 10.0) return true;
    auto near_both = [&](V x) {
      return near_corner(o1, k.prev, j, x, k.r) && near_corner(o2, k.next, j, x, k.r);
    };
    if (near_both(xs[mine])) return true;
    // Where no crossing is near the corner (a corner that turns nearly
    // back), one within both elements is the corner's.
    for (const V& x : xs)
      if (near_both(x)) return false;
    return within_element(k.prev, k.prev_side, k.r, xs[mine]) &&
           within_element(k.next, k.next_side, k.r, xs[mine]);
  }

  // Near the corner on one offset: within a quarter turn (and a little) on
  // a closed one, within the element's length and ten nose radii on a
  // parabola; a line has one branch and no limit.
  static bool near_corner(const Curve& o, const Element& e, V j, V x, double r) {
    if (o.kind == Curve::LINE) return true;
    const double tj = foot_of(o, j), tx = foot_of(o, x);
    if (o.closed()) {
      double d = std::fmod(std::fabs(tx - tj), kTurn);
      d = std::min(d, kTurn - d);
      return d <= kPi / 2.0 + 0.1;
    }
    return std::fabs(tx - tj) <= norm(e.e - e.s) + 10.0 * r;
  }
};

// Whether an ellipse has the controller's offset point at a point of it: the
// normal line there meets the offset ellipse. Where the nose radius passes
// the radius of curvature on the shrinking side it may not.
bool ellipse_offset_exists(const Element& e, int side, double r, V q) {
  const Curve k = offset(e, side, r);
  const V t = Checker::tangent(e, q);
  Curve normal;
  normal.kind = Curve::LINE;
  normal.o = q;
  normal.d = V{t.z, -t.x};
  return !crossings(k, normal, 0.0, 0.0).empty();
}

// Whether a refusal is one the geometry calls for.
bool geometric(unsigned code, const Corner* refused, Checker& chk) {
  switch (code) {
    case 252: case 253: case 254: case 255: case 256: case 258: case 259:
      return true;  // the input checks: no offset on that side, too close, too small
    default:
      break;
  }
  if (refused != nullptr) {
    // Refused by the emitter's check: right when its points were right.
    return chk.check(*refused, false);
  }
  // The cancel's last check (the cancel line against the end corner) leaves
  // compensation off.
  if (g_trc_mode == 0 || g_trc_window[2] == nullptr) return true;
  // A corner solution found no point: right when the offsets do not meet
  // within both elements. Near a tangent join the crossing moves a long
  // way for a small change of a curve, so the parabola copies are taken as
  // the solutions hold them, with vertex and parameter in whole units.
  struct Rounded {
    Rounded() { g_rounded_copy = true; }
    ~Rounded() { g_rounded_copy = false; }
  } rounded;
  const Corner k = corner_now();
  // An offset ellipse without a point beside the corner: the controller's 251.
  if (code == 251) {
    if (k.prev_side && (k.prev.kind == 124 || k.prev.kind == 126) &&
        !ellipse_offset_exists(k.prev, k.prev_side, k.r, k.prev.e))
      return true;
    if (k.next_side && (k.next.kind == 124 || k.next.kind == 126) &&
        !ellipse_offset_exists(k.next, k.next_side, k.r, k.next.s))
      return true;
  }
  if (!k.prev_side || !k.next_side) return code != 251;
  const Curve o1 = offset(k.prev, k.prev_side, k.r);
  const Curve o2 = offset(k.next, k.next_side, k.r);
  const bool swap = !o1.closed() && o2.closed();
  const Curve& a = swap ? o2 : o1;
  const Curve& b = swap ? o1 : o2;
  const double reach = 20.0 * (k.r + norm(k.prev.e - k.prev.s) + norm(k.next.e - k.next.s));
  // Offsets that meet only away from the two elements have no corner.
  for (const V& x : crossings(a, b, foot_of(a, k.prev.e), reach))
    if (within_span(k.prev, k.prev_side, k.r, x, 2.0) && within_span(k.next, k.next_side, k.r, x, 2.0))
      return false;
  return true;
}

}  // namespace

Figures run(Family family, int count, uint32_t seed, int keep_examples) {
  Figures fig;
  Gen gen(seed);
  NcPrep prep;
  g_watch = Watch{};
  g_watch.real = g_trc_dispatch;
  g_trc_dispatch.emit = watched_emit;
  for (int n = 0; n < count; ++n) {
    const std::string kinds = pattern(family, gen);
    const double r = grid(gen.uni(2000, 16000));
    const int side0 = gen.pick(2) ? 41 : 42;
    V at = grid(V{gen.uni(500000, 900000), gen.uni(-1200000, -800000)});
    const V p0 = at;
    std::vector<std::string> lines = {"T0101", "G98 G00 " + xz(p0 + V{200000.0, 300000.0}),
                                      std::string(side0 == 41 ? "G41" : "G42") + " G01 " + xz(p0) + " F200."};
    int side = side0;
    for (size_t i = 0; i < kinds.size(); ++i) {
      std::string pre;
      if (family == Family::SideChange && i > 0 && gen.pick(5) < 2) {
        side = side == 41 ? 42 : 41;
        pre = side == 41 ? "G41 " : "G42 ";
      }
      switch (kinds[i]) {
        case 'L': lines.push_back(pre + gen.line(&at)); break;
        case 'A': lines.push_back(pre + gen.arc(&at)); break;
        case 'E': lines.push_back(pre + gen.ellipse(&at)); break;
        default: lines.push_back(pre + gen.parabola(&at)); break;
      }
    }
    lines.push_back("G40 G00 " + xz(at + V{200000.0, 100000.0}));
    lines.push_back("M30");
    std::string program = "r " + mm(r) + "\n";
    for (const std::string& l : lines) program += l + "\n";

    nc_prep_reset_state();
    alm_init();
    prep.clear();
    prep.mode(MODE_AUTO);
    prep.next_line = 1;
    par_set_tool_offset_row(1, 0, 0, 0, static_cast<i32>(r), 0);
    g_watch.corners.clear();
    Checker chk{&fig, &program, keep_examples, n};
    unsigned alarm = 0;
    const Corner* refused_corner = nullptr;
    for (const std::string& l : lines) {
      const size_t before = g_watch.corners.size();
      prep.run(l.c_str());
      const auto alarms = prep.alarms();
      if (alarms.empty()) continue;
      alarm = alarms.back().first;
      for (size_t c = before; c < g_watch.corners.size(); ++c)
        if (g_watch.corners[c].refused) refused_corner = &g_watch.corners[c];
      ++fig.refused;
      ++fig.refusals[alarm];
      if (geometric(alarm, refused_corner, chk)) {
        ++fig.refused_geometric;
      } else {
        ++fig.refused_solver;
        ++fig.solver_refusals[alarm];
        char what[96];
        std::snprintf(what, sizeof what, "alarm %u at line %u refuses a corner whose offsets meet",
                      alarm, alarms.back().second);
        chk.example(what);
      }
      break;
    }
    if (alarm == 0) ++fig.fitted;
    ++fig.profiles;
    for (const Corner& k : g_watch.corners) {
      if (k.refused) continue;
      ++fig.corners;
      chk.check(k, true);
    }
  }
  g_trc_dispatch = g_watch.real;
  return fig;
}

std::string explain(const std::vector<std::string>& lines, double r) {
  NcPrep prep;
  g_watch = Watch{};
  g_watch.real = g_trc_dispatch;
  g_trc_dispatch.emit = watched_emit;
  prep.mode(MODE_AUTO);
  par_set_tool_offset_row(1, 0, 0, 0, static_cast<i32>(r), 0);
  std::string out;
  for (const std::string& l : lines) {
    const size_t before = g_watch.corners.size();
    prep.run(l.c_str());
    out += l + "\n";
    for (size_t c = before; c < g_watch.corners.size(); ++c) {
      const Corner& k = g_watch.corners[c];
      char buf[256];
      const V t1 = Checker::tangent(k.prev, k.prev.e), t2 = Checker::tangent(k.next, k.next.s);
      std::snprintf(buf, sizeof buf, "  corner %d/%d -> %d/%d at %.0f,%.0f: code %u%s (turn sin %.6f cos %.6f)\n",
                    k.prev.kind, k.prev_side, k.next.kind, k.next_side, k.prev.e.x, k.prev.e.z,
                    k.result.code, k.refused ? " refused" : "", t1.x * t2.z - t1.z * t2.x, dot(t1, t2));
      out += buf;
      for (const Element* e : {&k.prev, &k.next}) {
        std::snprintf(buf, sizeof buf, "    element %d: %.0f,%.0f -> %.0f,%.0f centre %.0f,%.0f angle %d a %.0f b %.0f\n",
                      e->kind, e->s.x, e->s.z, e->e.x, e->e.z, e->centre.x, e->centre.z, e->angle, e->a, e->b);
        out += buf;
      }
      for (int i = 0; i < k.result.code && i < 4; ++i) {
        const V q{static_cast<double>(k.result.pts[i].x), static_cast<double>(k.result.pts[i].z)};
        std::snprintf(buf, sizeof buf, "    %d,%d", k.result.pts[i].x, k.result.pts[i].z);
        out += buf;
        if (k.prev_side) {
          std::snprintf(buf, sizeof buf, "  prev %.2f", offset(k.prev, k.prev_side, k.r).distance(q));
          out += buf;
        }
        if (k.next_side) {
          std::snprintf(buf, sizeof buf, "  next %.2f", offset(k.next, k.next_side, k.r).distance(q));
          out += buf;
        }
        g_rounded_copy = true;
        if (k.prev_side && k.prev.kind >= 144) {
          std::snprintf(buf, sizeof buf, "  prev rounded copy %.2f", offset(k.prev, k.prev_side, k.r).distance(q));
          out += buf;
        }
        if (k.next_side && k.next.kind >= 144) {
          std::snprintf(buf, sizeof buf, "  next rounded copy %.2f", offset(k.next, k.next_side, k.r).distance(q));
          out += buf;
        }
        g_rounded_copy = false;
        out += "\n";
      }
      if (k.result.code == 1 && k.prev_side && k.next_side) {
        const Curve o1 = offset(k.prev, k.prev_side, k.r);
        const Curve o2 = offset(k.next, k.next_side, k.r);
        const bool swap = !o1.closed() && o2.closed();
        const double reach = 20.0 * (k.r + norm(k.prev.e - k.prev.s) + norm(k.next.e - k.next.s));
        const V j = k.prev.e;
        const double t1j = foot_of(o1, j), t2j = foot_of(o2, j);
        for (const V& x : crossings(swap ? o2 : o1, swap ? o1 : o2, foot_of(swap ? o2 : o1, j), reach)) {
          std::snprintf(buf, sizeof buf, "    crossing %.1f,%.1f  from J %.0f  back on first %.4f  on along second %.4f\n",
                        x.x, x.z, norm(x - j), along(o1, t1j, foot_of(o1, x), false),
                        along(o2, t2j, foot_of(o2, x), true));
          out += buf;
        }
      }
    }
    const auto alarms = prep.alarms();
    if (!alarms.empty()) {
      out += "  alarm " + std::to_string(alarms.back().first) + "\n";
      if (g_trc_window[2] != nullptr) {
        const Corner k = corner_now();
        char buf[256];
        const V t1 = Checker::tangent(k.prev, k.prev.e), t2 = Checker::tangent(k.next, k.next.s);
        std::snprintf(buf, sizeof buf, "  at corner %d/%d -> %d/%d, J %.0f,%.0f (turn sin %.6f cos %.6f)\n",
                      k.prev.kind, k.prev_side, k.next.kind, k.next_side, k.prev.e.x, k.prev.e.z,
                      t1.x * t2.z - t1.z * t2.x, dot(t1, t2));
        out += buf;
        if (k.prev_side && k.next_side) {
          const Curve o1 = offset(k.prev, k.prev_side, k.r);
          const Curve o2 = offset(k.next, k.next_side, k.r);
          const bool swap = !o1.closed() && o2.closed();
          const double reach = 20.0 * (k.r + norm(k.prev.e - k.prev.s) + norm(k.next.e - k.next.s));
          for (const V& x : crossings(swap ? o2 : o1, swap ? o1 : o2, foot_of(swap ? o2 : o1, k.prev.e), reach)) {
            std::snprintf(buf, sizeof buf, "    crossing %.1f,%.1f  in first %d  in second %d\n", x.x,
                          x.z, within_span(k.prev, k.prev_side, k.r, x, 2.0),
                          within_span(k.next, k.next_side, k.r, x, 2.0));
            out += buf;
          }
        }
      }
      break;
    }
  }
  g_trc_dispatch = g_watch.real;
  return out;
}

std::string summary(const char* name, const Figures& f) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%s: %d profiles, %d fitted, %d refused (%d geometric, %d solver), %d corners "
                "(%d tangent joins), %d points (%d side-change transitions), %d off their offset, %d "
                "crossings away from the corner, worst %.2f units; true offset: ellipse %.1f, "
                "parabola %.1f units",
                name, f.profiles, f.fitted, f.refused, f.refused_geometric, f.refused_solver, f.corners,
                f.joins, f.points, f.transitions, f.off_curve, f.off_branch, f.worst_off,
                f.worst_true_ellipse, f.worst_true_parabola);
  std::string out = buf;
  out += "; refusals";
  for (const auto& [code, n] : f.refusals) out += " " + std::to_string(code) + "x" + std::to_string(n);
  return out;
}

}  // namespace trc_model
