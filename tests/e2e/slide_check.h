// The agreement of the controller's machine position, the machine's slides
// and the 3D lathe's slide, checked dump by dump across sessions of the
// runner: shared by the property tests that drive the machine.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace slide_check {

// The slides at the reference point (the clamp at the corner) where the
// controller counts machine 0.
constexpr double kReferenceX = -140.0;
constexpr double kReferenceZ = 690.0;
// The controller's output rounds each tick's pulses and keeps the fraction,
// so the slides stand within half a micrometre of where the machine
// position maps; two readings of one offset within a micrometre.
constexpr double kHalfPulse = 0.0005 + 1e-7;
constexpr double kPulse = 0.001 + 1e-7;

inline double num(const nlohmann::json& v) { return v.is_number() ? v.get<double>() : NAN; }

// Alarm 306: the start found the slides elsewhere than where the image
// saved them, so the machine position is not the slides' until a reference
// return. Every other stop leaves the travel counted as the slides made it.
constexpr int kSlidesMovedAlarm = 306;

inline bool alarm_stands(const nlohmann::json& d, int number) {
  for (const auto& a : d["alarms"]) {
    if (a["number"].get<int>() == number) return true;
  }
  return false;
}

inline std::string alarm_list(const nlohmann::json& d) {
  std::string s;
  for (const auto& a : d["alarms"]) s += (s.empty() ? "" : " ") + std::to_string(a["number"].get<int>());
  return s.empty() ? "none" : s;
}

// What one axis shows in a dump.
struct AxisReading {
  double machine;   // controller's machine position (mm, X a diameter)
  double slide;     // the machine's slide (mm, X a radius)
  double counted;   // the slide with the travel the controller counted and the slide did not make
  double scene;     // the 3D slide
  double offset;    // counted minus the mapped machine position
  bool referenced;
};

// The output mapping of one axis: slide millimetres per machine millimetre.
// Gear words 0/2 (X) and 1/3 (Z) over 10 give pulses per internal unit
// (0.0001 mm) and a pulse is 0.001 mm; bit 7.0 set counts X with the
// machine position, clear against it; bit 7.1 the other way round for Z.
inline double slide_per_machine(const nlohmann::json& d, int axis) {
  const auto& words = d["params"]["words"];
  const int bits7 = d["params"]["bits"][7].get<int>();
  const double gear = num(words[axis]) / num(words[axis + 2]);
  const bool bit = (bits7 >> axis) & 1;
  if (axis == 0) return bit ? gear : -gear;
  return bit ? -gear : gear;
}

inline AxisReading read_axis(const nlohmann::json& d, int axis) {
  const char* a = axis == 0 ? "x" : "z";
  const auto& s = d["slides"];
  const double k = slide_per_machine(d, axis);
  AxisReading r{};
  r.machine = num(d["position"]["machine"][a]);
  r.slide = num(s[a]);
  // The clamp's lost travel is counted in the direction of the return
  // (machine plus on both axes) in the controller's units.
  r.counted = r.slide + num(s["pending"][a]) + num(s["refused"][a]) + k * num(s["lost"][a]);
  r.scene = d["scene"].is_null() ? NAN : num(d["scene"][a]);
  r.offset = r.counted - k * r.machine;
  r.referenced = d["referenced"][a].get<int>() != 0;
  return r;
}

// The offset an axis has kept since it was last established: every reading
// lies within half a pulse of the true one.
struct Anchor {
  bool set = false;
  double lo = 0, hi = 0;
  void reset(double v, double half) {
    set = true;
    lo = v - half;
    hi = v + half;
  }
  bool holds(double v) const { return v + kHalfPulse >= lo && v - kHalfPulse <= hi; }
  void widen(double by) {
    lo -= by;
    hi += by;
  }
  void narrow(double v) {
    lo = std::max(lo, v - kHalfPulse);
    hi = std::min(hi, v + kHalfPulse);
  }
};

struct Verdict {
  bool ok = true;
  std::string where;    // the step
  std::string what;     // the relations that failed
  bool scene_off = false;
  bool controller_off = false;
  std::vector<std::string> excused;  // offsets changed under alarm 306
};

class Checker {
 public:
  // The anchors as the image of session `from` saved them (-1: the first
  // start) are the ones the next start must show.
  void start_session(int from) {
    at_point_one_[0] = at_point_one_[1] = false;
    if (from < 0) {
      anchor_[0] = anchor_[1] = Anchor{};
      return;
    }
    for (int axis = 0; axis < 2; ++axis) {
      anchor_[axis] = saved_[static_cast<size_t>(from)][static_cast<size_t>(axis)];
      // A start drops the output's fraction of a pulse, and the start's
      // check takes slides within a micrometre of the image's record as
      // where they were saved.
      anchor_[axis].widen(kPulse + kHalfPulse);
    }
  }
  void end_session() { saved_.push_back({anchor_[0], anchor_[1]}); }

  // False (with verdict filled) at the first step that breaks the property.
  bool check(const nlohmann::json& d, const std::string& where, Verdict& v) {
    std::ostringstream what;
    for (int axis = 0; axis < 2; ++axis) {
      const char* name = axis == 0 ? "X" : "Z";
      const AxisReading r = read_axis(d, axis);
      std::ostringstream facts;
      facts.precision(10);
      facts << "machine " << r.machine << ", slide " << r.slide << " (with the travel counted and not made "
            << r.counted << "), scene " << r.scene << ", offset " << r.offset << ", referenced " << r.referenced
            << ", alarms " << alarm_list(d);
      if (!(std::fabs(r.scene - r.slide) <= 1e-6)) {
        v.scene_off = true;
        what << name << ": the 3D slide is not where the machine's slide is; " << facts.str() << "\n";
      }
      const double reference = axis == 0 ? kReferenceX : kReferenceZ;
      Anchor& anchor = anchor_[axis];
      // The clamp's refused travel is outstanding only while a return runs.
      const bool returning = d["mot_mode"].get<int>() == 10 ||
                             (d["pax"][axis]["selected"].get<int>() != 0 && d["pax"][axis]["type"].get<int>() == 10);
      if (!returning && num(d["slides"]["lost"][axis == 0 ? "x" : "z"]) != 0.0) {
        v.controller_off = true;
        what << name << ": the reference-return clamp's refused travel is booked while no return runs; "
             << facts.str() << "\n";
      }
      // A return to point 1 (machine 0) sets the coordinates and drops the
      // output's fraction of a pulse, so the offset may move by up to half
      // a pulse where the axis has arrived there.
      const bool at_point_one = r.referenced && r.machine == 0.0;
      if (at_point_one && !at_point_one_[axis]) anchor.widen(kHalfPulse);
      at_point_one_[axis] = at_point_one;
      if (!anchor.set) {
        anchor.reset(r.offset, kHalfPulse);
        continue;
      }
      if (anchor.holds(r.offset)) {
        anchor.narrow(r.offset);
        continue;
      }
      // A reference point set by a dog return puts the slide on the clamp
      // at machine 0.
      if (r.referenced && std::fabs(r.offset - reference) <= kHalfPulse) {
        anchor.reset(reference, kHalfPulse);
        continue;
      }
      if (alarm_stands(d, kSlidesMovedAlarm) && !r.referenced) {
        std::ostringstream e;
        e.precision(10);
        e << where << ": " << name << " offset " << (anchor.lo + anchor.hi) / 2 << " -> " << r.offset
          << " under alarms " << alarm_list(d);
        v.excused.push_back(e.str());
        anchor.reset(r.offset, kHalfPulse);
        continue;
      }
      v.controller_off = true;
      what << name << ": the controller's machine position moved against the slide without an alarm (offset was "
           << (anchor.lo + anchor.hi) / 2 << "); " << facts.str() << "\n";
    }
    if (v.scene_off || v.controller_off) {
      v.ok = false;
      v.where = where;
      v.what = what.str();
      return false;
    }
    return true;
  }

 private:
  Anchor anchor_[2];
  bool at_point_one_[2] = {false, false};  // at the last dump
  std::vector<std::array<Anchor, 2>> saved_;
};

}  // namespace slide_check
