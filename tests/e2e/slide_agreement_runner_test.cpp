// One property of the whole machine: wherever an operator takes it, the
// controller's machine position, the machine's slides and the 3D lathe's
// slide tell one story, or an alarm says why not.
//
// Random sequences (seeded) of jogs, rapids into the travel limits and into
// the demo blank with the operator's recovery, reference returns of both
// kinds from wherever the slides stand, G28 and G30, PLC-axis commands, and
// restarts from the saved state (some of them after a kill between the two
// saves, some in the middle of a move). After every step the state dump is
// checked:
// - the scene's slide stands where the machine's slides stand (both sum the
//   same micrometre segments);
// - the slides, with the travel still pending in the ring, refused by the
//   scene and not yet taken back, or refused by the reference return's
//   clamp, are where the controller's machine position puts them through
//   the output mapping (gear words 0-3, direction bits 7.0 and 7.1): the
//   offset between the two stays what it was, to the micrometre, across
//   restarts too;
// - it changes only where a dog return sets the reference point (the slide
//   on the clamp, X -140 and Z 690, at machine 0), or at a start that found
//   the slides elsewhere than the image saved them, with alarm 306 and the
//   axis unreferenced; and by up to half a pulse where a return to point 1
//   sets the coordinates, which drops the output's fraction of a pulse;
// - the clamp's refused travel is booked only while a return runs.
//
// A failure names the sequence's seed; TVX_SLIDE_SEED=N replays that one
// sequence alone (in block 0, with its scripts printed; TVX_SLIDE_KEEP=DIR
// keeps the base folder after each session there), and
// TVX_SLIDE_FIRST_SEED=N moves the whole range for a longer search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/headless.h"
#include "tests/e2e/seed_env.h"
#include "tests/e2e/slide_check.h"
#include "tests/support/stage.h"

namespace {

#ifdef TVX_DEMO_STATE

// ------------------------------------------------------------ the sequences

// One run of the runner, from a start on the saved state to the next save.
struct Session {
  std::string script;
  std::vector<std::string> steps;  // what each dump follows, in order (dump k is d<session>_<k>.json)
  bool kill_between_saves = false;  // the image from before this session is put back after it
};

struct Sequence {
  std::uint64_t seed = 0;
  std::vector<Session> sessions;
};

// A test-only disagreement: one machine slide moved alone (the runner's
// slide step), after a step chosen by the sequence's seed.
struct Poke {
  char axis;
  double mm;
};

std::string dump_name(size_t session, size_t step) {
  return "d" + std::to_string(session) + "_" + std::to_string(step) + ".json";
}

std::string fixed(double v, int places) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", places, v);
  return text;
}

const char* const kCycleStart = "hold M40\ntick 10\nrelease M40\n";
const char* const kMdiMode = "key M2\ntick 30\n";
const char* const kResets = "key RESET\ntick 60\nkey RESET\ntick 60\nkey RESET\ntick 100\n";
const char* const kJogMode = "key M5\ntick 30\n";
// A run that cannot end within this many ticks fails the runner: a move or
// a return must end, or an alarm stop it.
const char* const kIdleBound = "60000";

// Jog keys: -X, +X, -Z, +Z (the + keys are the reference return's in REF mode).
const char* const kJogKeys[4] = {"M19", "M25", "M21", "M23"};
const char* const kJogNames[4] = {"-X", "+X", "-Z", "+Z"};

class Generator {
 public:
  Generator(std::uint64_t seed, std::optional<Poke> poke) : rng_(seed), poke_(poke) { seq_.seed = seed; }

  Sequence make() {
    const int sessions = pick(1, 3);
    const int poke_session = pick(0, sessions - 1);
    for (int s = 0; s < sessions; ++s) {
      session_ = Session{};
      index_ = static_cast<size_t>(s);
      toggle_[0] = toggle_[1] = 0;
      begin(s == 0);
      const int ops = pick(3, 8);
      const int poke_at = poke_ && s == poke_session ? pick(0, ops - 1) : -1;
      for (int i = 0; i < ops; ++i) {
        op();
        if (i == poke_at) poke();
      }
      const bool last = s + 1 == sessions;
      if (chance(0.3)) stop_in_a_move();
      session_.script += "scene save state.bin\n";
      session_.kill_between_saves = !last && chance(0.25);
      seq_.sessions.push_back(session_);
    }
    return seq_;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double between(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  void add(const std::string& lines) { session_.script += lines; }
  void dump(const std::string& what) {
    add("dump state " + dump_name(index_, session_.steps.size()) + "\n");
    session_.steps.push_back(what);
  }
  // Ticks, with a dump in their middle now and then.
  void ticks(int n, const std::string& what) {
    if (n > 20 && chance(0.3)) {
      const int first = pick(1, n - 1);
      add("tick " + std::to_string(first) + "\n");
      dump(what + ", after " + std::to_string(first) + " ticks");
      n -= first;
    }
    add("tick " + std::to_string(n) + "\n");
  }

  void begin(bool first) {
    add(first ? std::string("scene load ") + TVX_DEMO_STATE + "\n" : "scene load state.bin\n");
    // The PLC's axes are taken at the start: both ways, with two or three axes.
    pax_ = chance(0.5);
    if (pax_) {
      add(std::string("set bit 29.0 1\nset word 46 ") + (chance(0.5) ? "3" : "2") + "\n");
    } else {
      add("set bit 29.0 0\nset word 46 2\n");
    }
    if (chance(0.3)) {
      // Slower ramps: the returns brake into the corner, where the clamp
      // holds the slides.
      const int ms = pick(2, 8) * 100;
      add("set word 9 " + std::to_string(ms) + "\nset word 10 " + std::to_string(ms) + "\n");
    }
    add("tick 1000\n");
    dump(first ? "start from the demo state" : "restart from the saved state");
  }

  void op() {
    const int n = pick(0, pax_ ? 18 : 15);
    if (n < 3) return jog();
    if (n < 6) return mdi_move();
    if (n < 8) return rapid_into();
    if (n < 9) return jog_into();
    if (n < 10) return into_blank();
    if (n < 12) return ref_keys();
    if (n < 14) return g28();
    if (n < 15) return g30();
    if (n < 16) return reset();
    return pax();
  }

  void jog() {
    const int k = pick(0, 3);
    add(kJogMode);
    const bool rapid = chance(0.4);
    if (rapid) add("key M22\n");
    const int t = pick(20, 1500);
    const std::string what = std::string("jog ") + kJogNames[k] + (rapid ? " (rapid toggled)" : "") + " held " +
                             std::to_string(t) + " ticks";
    add(std::string("hold ") + kJogKeys[k] + "\n");
    ticks(t, what);
    add(std::string("release ") + kJogKeys[k] + "\ntick 60\n");
    dump(what);
  }

  std::string random_move(double u_range, double w_range) {
    std::string block;
    const int axes = pick(1, 3);
    if (axes & 1) block += " U" + fixed(between(-u_range, u_range), 3);
    if (axes & 2) block += " W" + fixed(between(-w_range, w_range), 3);
    return block;
  }

  // The block in MDI: run to its end, or looked at on the way, held by feed
  // hold and started again, or ended by RESET.
  void mdi(const std::string& block, const std::string& what) {
    add(std::string(kMdiMode) + "mdi " + block + "\n" + kCycleStart);
    const int way = pick(0, 9);
    const int t = pick(20, 600);
    if (way >= 3) {
      if (way >= 7) {
        add("tick " + std::to_string(t) + "\n");
        dump(what + ", after " + std::to_string(t) + " ticks");
      }
      add(std::string("run-until-idle ") + kIdleBound + "\n");
      dump(what);
      return;
    }
    add("tick " + std::to_string(t) + "\n");
    if (way == 0) {
      add("key RESET\ntick 60\n");
      dump(what + ", RESET after " + std::to_string(t) + " ticks");
      return;
    }
    add("key M39\ntick 100\n");
    dump(what + ", feed hold after " + std::to_string(t) + " ticks");
    add(std::string(kCycleStart) + "run-until-idle " + kIdleBound + "\n");
    dump(what + ", started again");
  }

  void mdi_move() {
    const std::string block =
        (chance(0.6) ? "G00" : "G01 F" + std::to_string(pick(5, 30) * 100)) + random_move(150.0, 300.0);
    mdi(block, "MDI " + block);
  }

  // The operator's way out of a stop at a limit or the blank: release the
  // emergency stop, hold the limit release, jog back the way it came, RESET.
  void recovery(int dx, int dz) {
    // RESET first: a PLC axis that pushed on after the stop leaves alarm 440,
    // which refuses the jog; each RESET clears one alarm of the page shown.
    add(std::string("estop off\nlimit-release on\ntick 20\n") + kResets + kJogMode);
    std::string what = "recovery: limit release, jog";
    auto back = [&](int key) {
      const int t = pick(100, 600);
      add(std::string("hold ") + kJogKeys[key] + "\ntick " + std::to_string(t) + "\nrelease " + kJogKeys[key] +
          "\ntick 30\n");
      what += std::string(" ") + kJogNames[key] + " " + std::to_string(t);
    };
    if (dx != 0) back(dx > 0 ? 0 : 1);
    if (dz != 0) back(dz > 0 ? 2 : 3);
    add(std::string("limit-release off\ntick 20\n") + kResets);
    dump(what + ", RESET");
  }

  void rapid_into() {
    // Machine X up runs the slide to its X minimum (-150), down to its
    // maximum (120); Z up to its maximum (700), down into the blank or to
    // its minimum (55).
    int dx = 0;
    int dz = 0;
    switch (pick(0, 4)) {
      case 0: dx = 1; break;
      case 1: dx = -1; break;
      case 2: dz = 1; break;
      case 3: dz = -1; break;
      default:
        dx = chance(0.5) ? 1 : -1;
        dz = chance(0.5) ? 1 : -1;
        break;
    }
    std::string block = "G00";
    if (dx != 0) block += " U" + fixed(dx * between(560.0, 700.0), 3);
    if (dz != 0) block += " W" + fixed(dz * between(660.0, 800.0), 3);
    mdi(block, "rapid into a stop: " + block);
    if (chance(0.9)) recovery(dx, dz);
  }

  // A block run to its end without a look on the way.
  void run_block(const std::string& block) {
    add(std::string(kMdiMode) + "mdi " + block + "\n" + kCycleStart + "run-until-idle " + kIdleBound + "\n");
  }

  // Both axes referenced, then the tool into the demo blank: its end face
  // (the slide at X -60 to 10, Z above 126) by -Z, or its diameter (X -90,
  // Z 70-110) by machine X down; by a rapid or a jog.
  void into_blank() {
    add("set bit 5.0 0\nset bit 5.1 0\n");
    run_block("G28 U0 W0");
    const bool face = chance(0.5);
    const bool jog = chance(0.4);
    std::string what = face ? "into the blank's face" : "into the blank's diameter";
    if (face) {
      run_block("G00 X" + fixed(-between(160.0, 300.0), 3) + " Z" + fixed(-between(400.0, 450.0), 3));
    } else {
      run_block("G00 X-100. Z" + fixed(-between(575.0, 625.0), 3));
    }
    if (jog) {
      const int key = face ? 2 : 0;
      add(std::string(kJogMode) + "hold " + kJogKeys[key] + "\n");
      const int t = pick(300, 3000);
      what += std::string(" by jog ") + kJogNames[key] + " " + std::to_string(t) + " ticks";
      ticks(t, what);
      add(std::string("release ") + kJogKeys[key] + "\ntick 60\n");
      dump(what);
    } else {
      const std::string block = face ? "G00 W-" + fixed(between(100.0, 300.0), 3) : "G00 U-" + fixed(between(100.0, 250.0), 3);
      mdi(block, what + " by MDI " + block);
    }
    if (chance(0.9)) recovery(face ? 0 : -1, face ? -1 : 0);
  }

  void jog_into() {
    const int k = pick(0, 3);
    add(std::string(kJogMode) + "key M22\nhold " + kJogKeys[k] + "\n");
    const std::string what = std::string("jog into a stop ") + kJogNames[k];
    ticks(pick(2500, 5000), what);
    add(std::string("release ") + kJogKeys[k] + "\ntick 60\n");
    dump(what);
    // -X runs the slide to its maximum: machine X down.
    if (chance(0.9)) recovery(k == 0 ? -1 : (k == 1 ? 1 : 0), k == 2 ? -1 : (k == 3 ? 1 : 0));
  }

  // Bit 5.0 and 5.1: the second kind of return on X and Z.
  std::string kinds() {
    const int x = pick(0, 1);
    const int z = pick(0, 1);
    add("set bit 5.0 " + std::to_string(x) + "\nset bit 5.1 " + std::to_string(z) + "\n");
    return std::string(" (") + (x ? "X second kind" : "X first kind") + ", " + (z ? "Z second kind" : "Z first kind") +
           ")";
  }

  void ref_keys() {
    const std::string kind = kinds();
    const int axes = pick(1, 3);
    add("key M6\ntick 30\n");
    if (axes & 1) add("hold M25\n");
    if (axes & 2) add("hold M23\n");
    const int t = chance(0.7) ? pick(5000, 8000) : pick(50, 3000);
    const std::string what = std::string("REF keys") + (axes & 1 ? " +X" : "") + (axes & 2 ? " +Z" : "") + kind +
                             " held " + std::to_string(t) + " ticks";
    ticks(t, what);
    if (axes & 1) add("release M25\n");
    if (axes & 2) add("release M23\n");
    add("tick 100\n");
    dump(what);
  }

  void g28() {
    const std::string kind = kinds();
    const char* const blocks[3] = {"G28 U0 W0", "G28 U0", "G28 W0"};
    const std::string block = blocks[pick(0, 2)];
    mdi(block, "MDI " + block + kind);
  }

  void g30() {
    // Point 2 inside the travel, or now and then beyond the corner.
    const bool beyond = chance(0.25);
    const long x = beyond ? pick(1, 5000) : -pick(0, 300000);
    const long z = beyond ? pick(1, 5000) : -pick(0, 600000);
    add("set word 107 " + std::to_string(x) + "\nset word 108 " + std::to_string(z) + "\n");
    const char* const blocks[3] = {"G30 U0 W0", "G30 U0", "G30 W0"};
    const std::string block = blocks[pick(0, 2)];
    mdi(block, "MDI " + block + " to point 2 at X" + fixed(x / 1000.0, 3) + " Z" + fixed(z / 1000.0, 3));
  }

  void reset() {
    add(std::string("estop off\nlimit-release off\ntick 20\n") + kResets);
    dump("RESET");
  }

  void pax() {
    const int g = pick(0, 1);  // X, Z
    const int base = g == 0 ? 142 : 154;
    const std::string select = "G136." + std::to_string(g);
    int code = 0;
    long data = 0;
    std::string what = std::string("PLC axis ") + (g == 0 ? "X" : "Z");
    switch (pick(0, 4)) {
      case 0:
      case 1:
        data = g == 0 ? pick(-300000, 300000) : pick(-700000, 700000);
        what += " positioning " + fixed(data / 1000.0, 3);
        break;
      case 2:
        code = 5;
        what += " dog return";
        break;
      case 3:
        code = 7;
        what += " return to point 1";
        break;
      default:
        code = 8;
        what += " return to point 2";
        break;
    }
    toggle_[g] ^= 1;
    add(std::string(kMdiMode) + "set G150 0\nset G151 5\nset " + select + " 1\ntick 8\n" +
        pax_command_steps(base, code, data, toggle_[g]));
    if (chance(0.3)) {
      // The NC moves or returns the other axis meanwhile.
      const char* const blocks[2][2] = {{"G28 W0", "G00 W"}, {"G28 U0", "G00 U"}};
      std::string block = blocks[g][pick(0, 1)];
      if (block.back() != '0') block += fixed(g == 0 ? between(-300.0, 300.0) : between(-150.0, 150.0), 3);
      add("tick " + std::to_string(pick(0, 300)) + "\nmdi " + block + "\n" + kCycleStart);
      what += ", the NC running " + block;
    }
    ticks(pick(1500, 6000), what);
    dump(what);
    add("set " + select + " 0\ntick 8\n");
    dump(what + ", given back to the NC");
  }

  // The state saved while a move runs: the session ends in its middle.
  void stop_in_a_move() {
    if (chance(0.5)) {
      const int k = pick(0, 3);
      add(std::string(kJogMode) + "hold " + kJogKeys[k] + "\ntick " + std::to_string(pick(5, 400)) + "\n");
      dump(std::string("saved while jogging ") + kJogNames[k]);
      return;
    }
    const std::string block = chance(0.5) ? "G28 U0 W0" : "G00" + random_move(300.0, 600.0);
    add(std::string(kMdiMode) + "mdi " + block + "\n" + kCycleStart + "tick " + std::to_string(pick(5, 900)) + "\n");
    dump("saved in the middle of MDI " + block);
  }

  void poke() {
    add("slide " + std::string(1, poke_->axis) + " " + fixed(poke_->mm, 3) + "\n");
    dump(std::string("test-only poke of the machine's ") + poke_->axis + " slide");
  }

  std::mt19937_64 rng_;
  std::optional<Poke> poke_;
  Sequence seq_;
  Session session_;
  size_t index_ = 0;
  bool pax_ = false;
  int toggle_[2] = {0, 0};
};

// ------------------------------------------------------------ the check

using namespace slide_check;  // the relations, in tests/e2e/slide_check.h

// What the sequences made the machine do, for the log.
struct Coverage {
  size_t steps = 0;
  size_t at_limit = 0;          // steps ending with the 3D slide on a travel limit
  size_t collisions = 0;        // steps with new collision reports
  size_t references_set = 0;    // an axis became referenced
  size_t clamp_held = 0;        // steps with travel the reference return's clamp held
  std::map<int, size_t> alarms;  // steps in which each alarm stood

  void add(const nlohmann::json& d, const nlohmann::json* before) {
    ++steps;
    if (d["scene"]["limit"].get<int>() != 0) ++at_limit;
    const auto& reports = d["scene"]["reports"];
    const size_t old = before != nullptr ? (*before)["scene"]["reports"].size() : 0;
    for (size_t i = old; i < reports.size(); ++i) {
      if (reports[i]["caption"] == "发生碰撞") {
        ++collisions;
        break;
      }
    }
    for (const char* a : {"x", "z"}) {
      if (d["referenced"][a] == 1 && (before == nullptr || (*before)["referenced"][a] == 0)) ++references_set;
    }
    if (num(d["slides"]["lost"]["x"]) != 0.0 || num(d["slides"]["lost"]["z"]) != 0.0) ++clamp_held;
    for (const auto& a : d["alarms"]) ++alarms[a["number"].get<int>()];
  }
  std::string text() const {
    std::string t = std::to_string(steps) + " steps checked; the 3D slide on a travel limit after " +
                    std::to_string(at_limit) + ", new collisions in " + std::to_string(collisions) +
                    ", reference points set " + std::to_string(references_set) + ", the clamp holding travel " +
                    std::to_string(clamp_held) + "; alarms standing (steps):";
    for (const auto& [number, n] : alarms) t += " " + std::to_string(number) + " (" + std::to_string(n) + ")";
    return t;
  }
};

// Runs a sequence in a fresh base folder and checks every dump in order.
Verdict run_sequence(const Sequence& seq, bool print_scripts, Coverage* coverage = nullptr) {
  TempDir base;
  stage_shipped_ladder(base.path());
  stage_first_start_image(base.path());
  const std::string image = base / "nvram/rl270e/nvram.bin";
  Verdict v;
  Checker checker;
  int image_from = -1;  // the session whose save the image holds
  for (size_t s = 0; s < seq.sessions.size(); ++s) {
    const Session& session = seq.sessions[s];
    if (print_scripts) std::printf("---- session %zu script\n%s", s, session.script.c_str());
    const std::string before = session.kill_between_saves ? read_file(image) : std::string();
    const HeadlessRun run = run_headless(base, session.script);
    if (const char* keep = std::getenv("TVX_SLIDE_KEEP"); keep != nullptr && *keep != '\0') {
      // The base folder after each session, to read the dumps of a replay.
      const std::filesystem::path to = std::filesystem::path(keep) / ("session" + std::to_string(s));
      std::filesystem::remove_all(to);
      std::filesystem::create_directories(to);
      std::filesystem::copy(base.path(), to, std::filesystem::copy_options::recursive);
    }
    checker.start_session(image_from);
    nlohmann::json previous;
    for (size_t k = 0; k < session.steps.size(); ++k) {
      const std::string where = "session " + std::to_string(s) + ", step " + std::to_string(k) + " (" +
                                session.steps[k] + ")";
      const nlohmann::json d = read_json(base / dump_name(s, k));
      if (d.is_discarded() || !d.is_object()) {
        v.ok = false;
        v.where = where;
        v.what = "no dump: the runner ended with status " + std::to_string(run.status) + ": " + run.stderr_text;
        return v;
      }
      if (!checker.check(d, where, v)) return v;
      if (coverage != nullptr) coverage->add(d, k == 0 ? nullptr : &previous);
      previous = d;
    }
    if (run.status != 0) {
      v.ok = false;
      v.where = "session " + std::to_string(s);
      v.what = "the runner ended with status " + std::to_string(run.status) + ": " + run.stderr_text;
      return v;
    }
    checker.end_session();
    if (session.kill_between_saves) {
      // A kill after the machine state's save and before the image's.
      write_file(image, before);
    } else {
      image_from = static_cast<int>(s);
    }
  }
  return v;
}

std::string steps_of(const Sequence& seq) {
  std::string text;
  for (size_t s = 0; s < seq.sessions.size(); ++s) {
    const Session& session = seq.sessions[s];
    text += "  session " + std::to_string(s) + (session.kill_between_saves ? " (killed between the saves)" : "") + "\n";
    for (const std::string& step : session.steps) text += "    " + step + "\n";
  }
  return text;
}

constexpr int kBlocks = 8;
constexpr int kPerBlock = 25;  // 200 sequences in all
constexpr std::uint64_t kFirstSeed = 1;

class SlideAgreement : public testing::TestWithParam<int> {};

TEST_P(SlideAgreement, TheControllerTheMachineAndTheSceneAgreeAfterEveryStep) {
  const int block = GetParam();
  const std::optional<std::uint64_t> replay = seed_env::number("TVX_SLIDE_SEED");
  if (replay && block != 0) GTEST_SKIP() << "TVX_SLIDE_SEED replays one sequence in block 0";
  const std::uint64_t first = seed_env::number("TVX_SLIDE_FIRST_SEED").value_or(kFirstSeed);
  const std::vector<std::uint64_t> seeds = seed_env::block_seeds(replay, first, block, kPerBlock);
  size_t excused = 0;
  Coverage coverage;
  for (std::uint64_t seed : seeds) {
    const Sequence seq = Generator(seed, std::nullopt).make();
    const Verdict v = run_sequence(seq, replay.has_value(), &coverage);
    for (const std::string& e : v.excused) {
      ++excused;
      std::printf("seed %llu: %s\n", static_cast<unsigned long long>(seed), e.c_str());
    }
    if (!v.ok) {
      ADD_FAILURE() << "sequence seed " << seed << " fails at " << v.where << ":\n"
                    << v.what << "steps:\n"
                    << steps_of(seq) << "replay: TVX_SLIDE_SEED=" << seed
                    << " build/tests/e2e_tests --gtest_filter='Seeds/SlideAgreement.*/0'";
    }
  }
  std::printf("%zu sequences from seed %llu; %zu offset changes under alarm 306\n%s\n", seeds.size(),
              static_cast<unsigned long long>(seeds.front()), excused, coverage.text().c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, SlideAgreement, testing::Range(0, kBlocks));

// The check catches a slide that moved alone: the runner's test-only poke,
// put into random sequences after a random step, is reported at that step.
TEST(SlideAgreementCheck, ASlideMovedAloneIsReportedWhereItMoved) {
  const struct {
    std::uint64_t seed;
    Poke poke;
  } rows[] = {
      {11, {'x', 0.002}},
      {12, {'z', -0.002}},
      {13, {'z', 1.5}},
      {14, {'x', -40.0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("seed " + std::to_string(row.seed));
    const Sequence seq = Generator(row.seed, row.poke).make();
    const Verdict v = run_sequence(seq, false);
    ASSERT_FALSE(v.ok) << steps_of(seq);
    EXPECT_NE(v.where.find("test-only poke"), std::string::npos) << v.where << "\n" << v.what;
    EXPECT_TRUE(v.scene_off) << v.what;
    EXPECT_TRUE(v.controller_off) << v.what;
  }
}

#endif  // TVX_DEMO_STATE

}  // namespace
