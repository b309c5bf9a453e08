// Fuzz target of tool-nose compensation: the input becomes a short program
// (a tool with a nose radius of 0-2 mm and a tip of 0-9, then lines, arcs by
// R and by I/K, G05 arcs, ellipses and parabolas, G41/G42/G40 with and
// without motion, and M30 with compensation still on), prepared in AUTO line
// by line as the run task does, stopping after the first line that raised an
// alarm. The emitter and the cancel are watched through the dispatch table:
//   - a corner the emitter accepted queues as many motion records as its
//     point count, then the T held for it, if any;
//   - a corner the emitter refused queues nothing and raises 251-262;
//   - a cancel that succeeds leaves compensation off and ends with its
//     cancel element; one whose check after the end corner fails (251 or
//     260) keeps the end corner's records, queues nothing more and leaves
//     compensation off as well; one that fails before queues nothing;
//   - corner records (segments 1-4) come only from accepted corners.
// Alarms of the decoder and the block handlers are allowed.
//
// Input: byte 0 the nose radius, byte 1 the tip and the start point, then
// eight bytes per line: kind/flags, X (2), Z (2), two size bytes, prefix.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/nc/block_exec.h"
#include "controller/nc/supervisor.h"
#include "controller/runtime/alarm.h"
#include "controller/runtime/param.h"
#include "tests/support/nc_prep.h"

namespace {

NcPrep* g_prep;
TrcDispatch g_real;

struct Emit {
  u16 code;
  bool accepted;
  u16 queued;
};
std::vector<Emit> g_emits;  // the corners of the current line
int g_cancel_depth;
const char* g_line_text = "";
bool g_print;  // TRC_FUZZ_PRINT set: each line and what it did, to read an input by hand

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "compensation fault: %s at \"%s\"\n", what, g_line_text);
  std::abort();
}

u16 history_count() { return g_alm_history.count; }

// Alarm number of the n-th raise since `from` (history keeps the newest first).
u32 alarm_since(u16 from, u16 n) {
  u32 number = 0, info = 0, level = 0, held = 0, stamp = 0, mode = 0;
  char text[ALM_TEXT_LEN];
  const u16 count = history_count();
  alm_history_get(&number, &info, &level, &held, &stamp, &mode, text, count - 1u - from - n);
  return number;
}

const ExecRecord& queued_at(u16 count_before, u16 n) {
  // The ring is drained after every line, so the records of this line sit
  // from the read index on.
  return g_exec_queue[(g_exec_queue_read + count_before + n) % NC_EXEC_QUEUE_SLOTS];
}

u8 segment_of(const ExecRecord& r) {
  AxisWords w;
  static_assert(sizeof w == sizeof r.words);
  std::memcpy(&w, r.words, sizeof w);
  return w.segment;
}

// Records without a position keep the words their slot last held, so only
// motion records are looked at.
bool motion_code(const ExecRecord& r) {
  if (r.letter != 'G') return false;
  switch (r.code) {
    case 0: case 1: case 2: case 3: case 7: case 8: case 124: case 126: case 144: case 146:
      return true;
    default:
      return false;
  }
}

void checked_emit(TrcResult* result, TrcPoint* prev_end) {
  const u16 q0 = nc_queue_count();
  const u16 h0 = history_count();
  const bool held_t = g_mst_pending_t == 1;
  g_real.emit(result, prev_end);
  const u16 q1 = nc_queue_count();
  const u16 h1 = history_count();
  const u16 code = result->code;
  const bool accepted = code >= 1 && code <= 4 && h1 == h0;
  if (accepted) {
    if (q1 - q0 != code + (held_t ? 1 : 0)) fail("an accepted corner queued the wrong number of records");
    for (u16 n = 0; n < code; ++n) {
      const ExecRecord& r = queued_at(q0, n);
      if (r.letter != 'G' || segment_of(r) != n + 1 || (n > 0 && r.code != 1))
        fail("an accepted corner queued a record out of order");
    }
    if (held_t && (queued_at(q0, code).letter != 'T' || g_mst_pending_t != 0))
      fail("the held T was not released after the corner");
  } else {
    if (q1 != q0) fail("a refused corner queued records");
    if (h1 == h0) fail("a refused corner raised no alarm");
    const u32 a = alarm_since(h0, 0);
    if (a < 251 || a > 262) fail("a refused corner raised an alarm outside 251-262");
  }
  g_emits.push_back(Emit{code, accepted, static_cast<u16>(q1 - q0)});
}

bool compensation_off() {
  return g_trc_mode == 0 && g_trc_state[0] == 0 && g_trc_state[1] == 0 && g_trc_state[2] == 0;
}

void checked_cancel(u8 mode) {
  const u16 q0 = nc_queue_count();
  const u16 h0 = history_count();
  const size_t e0 = g_emits.size();
  ++g_cancel_depth;
  g_real.cancel(mode);
  --g_cancel_depth;
  const u16 q1 = nc_queue_count();
  const u16 h1 = history_count();
  if (g_emits.size() > e0 + 1) fail("a cancel emitted more than one corner");
  const Emit* corner = g_emits.size() > e0 ? &g_emits.back() : nullptr;
  const u16 corner_records = corner != nullptr && corner->accepted ? corner->queued : 0;
  if (h1 == h0) {
    if (!compensation_off()) fail("a cancel left compensation on");
    if (q1 - q0 != corner_records + 1) fail("a cancel queued the wrong number of records");
    const ExecRecord& last = queued_at(q0, static_cast<u16>(q1 - q0 - 1));
    if (last.letter != 'G' || segment_of(last) != 0) fail("a cancel did not end with its cancel element");
  } else if (corner != nullptr && corner->accepted) {
    // The end corner was queued, then the check of the cancel element failed.
    const u32 a = alarm_since(h0, 0);
    if (a != TRC_ERR_INTERFERENCE && a != TRC_ERR_DEGENERATE) fail("a cancel's final check raised an unexpected alarm");
    if (q1 - q0 != corner_records) fail("a failed cancel check queued a cancel element");
    if (!compensation_off()) fail("a failed cancel check left compensation on");
  } else if (q1 != q0) {
    fail("a failed cancel queued records");
  }
}

// ---- the program ----

struct Cursor {
  const uint8_t* p;
  size_t left;
  u8 take() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  u16 take16() { return static_cast<u16>(take() << 8 | take()); }
};

// A length in micrometres (X as a diameter) as a word value in millimetres.
std::string mm(i64 um) {
  char buf[32];
  const i64 a = um < 0 ? -um : um;
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld", um < 0 ? "-" : "", static_cast<long long>(a / 1000),
                static_cast<long long>(a % 1000));
  return buf;
}

// 1-50 mm, whole millimetres on the coarse grid.
i64 size_of(u8 c, u8 d, bool coarse) {
  return coarse ? (c % 50 + 1) * 1000 : 1000 + (c << 8 | d) % 49001;
}

struct Program {
  std::vector<std::string> lines;
  i64 x = 0;  // current X (diameter) and Z, micrometres
  i64 z = 0;
  i64 from_x = 0;  // where the last move started
  i64 from_z = 0;
};

void add_line(Program& prog, Cursor& in) {
  const u8 op = in.take();
  const u16 xw = in.take16();
  const u16 zw = in.take16();
  const u8 c = in.take();
  const u8 d = in.take();
  const u8 prefix = in.take();
  const bool coarse = op & 0x80;
  const bool alt = op & 0x10;
  const i64 x = coarse ? (xw % 61) * 1000 : xw % 60001;
  const i64 z = coarse ? 2000 - (zw % 61) * 1000 : 2000 - zw % 60001;
  const i64 size = size_of(c, d, coarse);
  std::string pre;
  switch (prefix % 8) {
    case 1: pre = "G41 "; break;
    case 2: pre = "G42 "; break;
    case 3: pre = "G40 "; break;
    default: break;
  }
  const std::string to = "X" + mm(x) + " Z" + mm(z);
  std::string body;
  i64 nx = x, nz = z;
  switch (op & 15) {
    case 0:
    case 1:
    case 11:
    case 12:
      body = std::string(alt ? "G00 " : "G01 ") + to;
      break;
    case 2: {  // arc by R: a radius of 1/2 to 2 chords, negative past a half turn
      const double chord = std::hypot((x - prog.x) / 2.0, static_cast<double>(z - prog.z));
      i64 r = static_cast<i64>(std::llround(chord * (0.5 + (d & 63) / 42.0)));
      if (r < 1) r = 1;
      if (d & 64) r = -r;
      body = std::string(alt ? "G03 " : "G02 ") + to + " R" + mm(r);
      break;
    }
    case 3: {  // arc by I/K, its end put on the circle
      const i64 i = static_cast<int8_t>(c) * 250;
      const i64 k = static_cast<int8_t>(d) * 250;
      const double r = std::hypot(static_cast<double>(i), static_cast<double>(k));
      const double t = (xw & 255) * (2 * M_PI / 256);
      nx = 2 * (prog.x / 2 + i + std::llround(r * std::cos(t)));
      nz = prog.z + k + std::llround(r * std::sin(t));
      body = std::string(alt ? "G03 " : "G02 ") + "X" + mm(nx) + " Z" + mm(nz) + " I" + mm(i) + " K" + mm(k);
      break;
    }
    case 4:  // G05 through a point given from the start
      body = "G05 " + to + " I" + mm(static_cast<int8_t>(c) * 250) + " K" + mm(static_cast<int8_t>(d) * 250);
      break;
    case 5:
    case 13: {  // ellipse, its end within reach of the start
      const i64 b = size_of(d, c, coarse);
      const i64 reach = size < b ? size : b;
      nx = prog.x + 2 * (static_cast<int8_t>(xw & 255) * reach / 64);
      nz = prog.z + static_cast<int8_t>(zw & 255) * reach / 64;
      body = std::string(alt ? "G6.3 " : "G6.2 ") + "X" + mm(nx) + " Z" + mm(nz) + " A" + mm(size) + " B" + mm(b);
      if (op & 0x40) body += " Q" + std::to_string((xw >> 8) * 703);
      break;
    }
    case 6:
    case 14: {  // parabola; the axis mostly along an axis of the machine
      nx = prog.x + 2 * (static_cast<int8_t>(xw & 255) * size / 48);
      nz = prog.z + static_cast<int8_t>(zw & 255) * size / 48;
      static const i64 quarter[4] = {0, 90000, 180000, 270000};
      const i64 q = (d & 7) < 4 ? quarter[d & 3] : (zw >> 8) * 1406;
      body = std::string(alt ? "G7.3 " : "G7.2 ") + "X" + mm(nx) + " Z" + mm(nz) + " P" + std::to_string(size) +
             " Q" + std::to_string(q);
      break;
    }
    case 7:
      prog.lines.push_back(alt ? "G42" : "G41");
      return;
    case 8:
      prog.lines.push_back("G40");
      return;
    case 9: {  // a short move, often of no length
      const i64 u = 2 * (static_cast<int8_t>(c) / 16);
      const i64 w = static_cast<int8_t>(d) / 16;
      nx = prog.x + u;
      nz = prog.z + w;
      body = "G01 U" + mm(u) + " W" + mm(w);
      break;
    }
    case 10:  // back to where the last move started: a reversal
      nx = prog.from_x;
      nz = prog.from_z;
      body = "G01 X" + mm(nx) + " Z" + mm(nz);
      break;
    default:
      body = "G01 " + to;
      break;
  }
  prog.from_x = prog.x;
  prog.from_z = prog.z;
  prog.lines.push_back(pre + body + " F200.");
  prog.x = nx;
  prog.z = nz;
}

// Runs one line, checks it and says whether the program goes on.
bool run_line(const std::string& text) {
  g_line_text = text.c_str();
  g_emits.clear();
  const u16 h0 = history_count();
  g_prep->records.clear();
  g_prep->run(text.c_str());
  if (g_print) {
    std::printf("%s -> %zu records", text.c_str(), g_prep->records.size());
    for (u16 n = 0; n < history_count() - h0; ++n) std::printf(", alarm %u", alarm_since(h0, n));
    std::printf("\n");
  }
  u32 corner_records = 0;
  for (const ExecRecord& r : g_prep->records)
    if (motion_code(r) && segment_of(r) >= 1 && segment_of(r) <= 4) ++corner_records;
  u32 emitted = 0;
  for (const Emit& e : g_emits)
    if (e.accepted) emitted += e.code;
  if (corner_records != emitted) fail("corner records that no accepted corner queued");
  return history_count() == h0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_prep = new NcPrep();
  g_print = std::getenv("TRC_FUZZ_PRINT") != nullptr;
  g_real = g_trc_dispatch;
  g_trc_dispatch.emit = checked_emit;
  g_trc_dispatch.cancel = checked_cancel;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Cursor in{data, size};
  const u8 r_byte = in.take();
  const u8 t_byte = in.take();
  nc_prep_reset_state();
  alm_init();
  g_prep->clear();
  g_prep->mode(MODE_AUTO);
  g_prep->next_line = 1;
  par_set_tool_offset_row(1, 0, 0, 0, r_byte * 20000 / 255, t_byte % 10);

  Program prog;
  prog.x = (t_byte >> 4) * 4000;
  prog.z = 2000;
  prog.lines = {"T0101", "G98 G00 X" + mm(prog.x) + " Z2."};
  while (in.left > 0 && prog.lines.size() < 60) add_line(prog, in);
  prog.lines.push_back("M30");
  for (const std::string& line : prog.lines)
    if (!run_line(line)) break;
  g_line_text = "";
  return 0;
}
