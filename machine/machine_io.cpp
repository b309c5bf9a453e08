// The machine object: inputs wired to the emergency stop and the reference
// dogs, slide positions and switches, and the locked motion ring.
#include "machine/machine_io.h"

#include <cmath>

#include "controller/runtime/front_panel.h"
#include "controller/runtime/hw_bridge.h"
#include "controller/runtime/plc_signals.h"
#include "machine/slide_limits.h"

CMachineIO g_machine_io;

namespace {

constexpr u32 kInputImageBytes = 5;  // X0-X4 live in the PLC image, the rest are raw
constexpr u32 kResetByte = 26;       // raw input: bit 0 the RESET key

// Sets or clears the bits of mask in one step, so that a reader never sees a
// half-written byte.
void write_bits(std::atomic<u8>& byte, u8 mask, u8 bits) {
  u8 old = byte.load(std::memory_order_relaxed);
  while (!byte.compare_exchange_weak(old, static_cast<u8>((old & ~mask) | (bits & mask)),
                                     std::memory_order_relaxed)) {
  }
}

// A length in mm as the nearest 0.001 mm, held inside the i32 range. The
// view's slide sums its moves in floating point (689.9999999 after a
// return to 690): anything coarser would put the slide beside the view's.
i32 mm_to_units(f64 mm) {
  if (std::isnan(mm)) return 0;
  constexpr f64 kLimit = 2147483000.0;
  f64 units = std::round(mm * 1000.0);
  if (units > kLimit) units = kLimit;
  if (units < -kLimit) units = -kLimit;
  return static_cast<i32>(units);
}

}  // namespace

u32 TestOutputBit(u32 byte, u32 bit) {
  if (byte >= static_cast<u32>(PLC_Y_BYTES) || bit > 7) return 0;
  return (g_plc_y_out[byte].load(std::memory_order_relaxed) >> bit) & 1u;
}

void SetInputBit(u32 value, u32 byte, u32 bit) {
  if (byte >= static_cast<u32>(HW_RAW_INPUT_BYTES) || bit > 7) return;
  std::atomic<u8>& b = byte < kInputImageBytes ? g_plc_x_in[byte] : g_raw_inputs[byte];
  u8 mask = static_cast<u8>(1u << bit);
  if (value != 0)
    b.fetch_or(mask, std::memory_order_relaxed);
  else
    b.fetch_and(static_cast<u8>(~mask), std::memory_order_relaxed);
}

u32 GetChuckOutput() { return TestOutputBit(0, 6); }

CMachineIO::CMachineIO() : m_x(0), m_z(0), m_ring{}, m_read_index(0), m_write_index(0), m_count(0) {
  for (std::atomic<u32>& s : m_switch) s.store(0, std::memory_order_relaxed);
}

void CMachineIO::Update() {
  // A travel limit reached by the 3D slide (the combined flag that
  // CModelWorkBench::IsLimitReached reports) acts as an emergency stop until
  // the limit release is held.
  bool ready = GetEStopState() == 0 &&
               (GetLimitReleaseState() != 0 || g_slide_limits.any.load(std::memory_order_relaxed) == 0);
  SetInputBit(ready ? 1 : 0, 8, 4);
  SetInputBit(ready ? 1 : 0, 0, 5);

  // The slides move while segments come or wait to be made.
  const u32 settled = m_settled.load(std::memory_order_acquire);
  const u32 pushes = m_pushes.load(std::memory_order_acquire);
  const bool moving = pushes != m_pushes_seen || pushes != settled;
  m_pushes_seen = pushes;
  if (moving) {
    m_still_updates = 0;
  } else if (m_still_updates < STAND_UPDATES) {
    ++m_still_updates;
  }
  const bool stand = m_still_updates >= STAND_UPDATES;
  // A reset (the RESET key, an emergency stop) stops the feed, braking in
  // the cut, and the spindle output at once: the spindle runs down until
  // the slides stand.
  const bool reset = !ready || (g_raw_inputs[kResetByte].load(std::memory_order_relaxed) & 0x01) != 0;
  if (reset && !m_after_reset) {
    m_after_reset = true;
    m_run_down_updates = 0;
  } else if (!reset && stand) {
    m_after_reset = false;
  }
  if (m_after_reset && m_run_down_updates < RUN_DOWN_UPDATES) ++m_run_down_updates;
  spindle.AllowRunDown(m_after_reset && !stand && m_run_down_updates < RUN_DOWN_UPDATES);

  // Reference dogs: the input drops inside either window.
  bool x_dog = GetSwitch(2) != 0 || GetSwitch(3) != 0;
  bool z_dog = GetSwitch(6) != 0 || GetSwitch(7) != 0;
  SetInputBit(x_dog ? 0 : 1, 0, 3);
  SetInputBit(z_dog ? 0 : 1, 1, 3);
  SetInputBit(1, 2, 2);

  spindle.Update();
  turret.Update();
}

int CMachineIO::PushSegment(const MotionSegment& segment) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_ring_lock);
    if (m_count >= RING_SLOTS) return PUSH_FULL;
    ++m_count;
    if (m_write_index >= RING_SLOTS) m_write_index = 0;
    m_ring[m_write_index++] = segment;
    // The slides wait for the consumer: a segment the model refuses never
    // moves them.
    m_pending_x += segment.dx;
    m_pending_z += segment.dz;
    m_pushes.fetch_add(1, std::memory_order_release);
    wake = m_waiters != 0;
  }
  if (wake) m_ring_filled.notify_all();
  return PUSH_OK;
}

bool CMachineIO::WaitForSegment(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(m_ring_lock);
  ++m_waiters;
  m_ring_filled.wait(lock, [&] { return m_count != 0 || stop.load(); });
  --m_waiters;
  return m_count != 0 && !stop.load();
}

bool CMachineIO::WaitForSegmentUntil(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_ring_lock);
  ++m_waiters;
  m_ring_filled.wait_until(lock, deadline, [&] { return m_count != 0 || stop.load(); });
  --m_waiters;
  return m_count != 0 && !stop.load();
}

void CMachineIO::WakeWaiters() {
  { std::lock_guard<std::mutex> lock(m_ring_lock); }  // a waiter between its test and its sleep sees the flag
  m_ring_filled.notify_all();
}

int CMachineIO::TakeSegment(MotionSegment& segment) {
  std::lock_guard<std::mutex> lock(m_ring_lock);
  if (m_count == 0) return 0;
  if (m_read_index >= RING_SLOTS) m_read_index = 0;
  segment = m_ring[m_read_index++];
  --m_count;
  return 1;
}

void CMachineIO::SettleSegment(const MotionSegment& segment, bool applied) {
  std::lock_guard<std::mutex> lock(m_ring_lock);
  // Slides and pending travel change together, so the clamp never sees the
  // segment twice or not at all.
  m_pending_x -= segment.dx;
  m_pending_z -= segment.dz;
  if (applied) {
    MoveSlides(segment.dx, segment.dy, segment.dz);
  } else {
    // Y has no slide to stop. The reached travel ends that refuse such a
    // move are named, so that the controller can say which stopped it.
    hw_add_refused_travel(segment.dx, segment.dz, slide_limits_refusing(segment.dx, segment.dz));
  }
  m_settled.fetch_add(1, std::memory_order_release);
}

int CMachineIO::PopSegment(MotionSegment& segment) {
  if (TakeSegment(segment) == 0) return 0;
  SettleSegment(segment, true);
  return 1;
}

void CMachineIO::GetPending(i64& dx, i64& dz) const {
  std::lock_guard<std::mutex> lock(m_ring_lock);
  dx = m_pending_x;
  dz = m_pending_z;
}

u32 CMachineIO::GetRingCount() const {
  std::lock_guard<std::mutex> lock(m_ring_lock);
  return m_count;
}

void CMachineIO::MoveSlides(i32 dx, i32 /*dy*/, i32 dz) {
  // Positions wrap rather than overflow; a real slide never gets near.
  m_x.store(static_cast<i32>(static_cast<u32>(GetX()) + static_cast<u32>(dx)),
            std::memory_order_relaxed);
  m_z.store(static_cast<i32>(static_cast<u32>(GetZ()) + static_cast<u32>(dz)),
            std::memory_order_relaxed);
  UpdateSwitches();
}

void CMachineIO::UpdateSwitches() {
  i32 x = GetX();
  i32 z = GetZ();
  const bool flags[SWITCH_FLAGS] = {
      x >= X_PLUS_END,
      x <= X_MINUS_END,
      x > X_DOG1_LOW && x <= X_DOG1_HIGH,
      x > X_MINUS_END && x <= X_DOG2_HIGH,
      z <= Z_MINUS_END,
      z >= Z_PLUS_END,
      z >= Z_DOG1_LOW && z < Z_DOG1_HIGH,
      z >= Z_DOG2_LOW && z < Z_PLUS_END,
  };
  for (u32 i = 0; i < SWITCH_FLAGS; ++i) m_switch[i].store(flags[i] ? 1 : 0, std::memory_order_relaxed);
}

u32 CMachineIO::GetSwitch(u32 flag) const {
  return flag < SWITCH_FLAGS ? m_switch[flag].load(std::memory_order_relaxed) : 0;
}

int CMachineIO::ClampMove(i32& dx, i32& /*dy*/, i32& dz) const {
  i64 x = 0;
  i64 z = 0;
  {
    std::lock_guard<std::mutex> lock(m_ring_lock);
    x = GetX() + m_pending_x;
    z = GetZ() + m_pending_z;
  }
  // Only travel towards the corner is held. A slide that stands beyond it
  // (a jog or a block took it there) or moves back from there is never
  // moved by the clamp: its travel would be booked as refused in the wrong
  // direction, or never taken back.
  int free = 1;
  if (dx < 0 && x + dx <= X_CLAMP) {
    dx = static_cast<i32>(X_CLAMP - x);
    free = 0;
  }
  if (dz > 0 && z + dz >= Z_CLAMP) {
    dz = static_cast<i32>(Z_CLAMP - z);
    free = 0;
  }
  return free;
}

void CMachineIO::SetSlidePosition(f64 x, f64 /*y*/, f64 z) {
  m_before_x.store(GetX(), std::memory_order_relaxed);
  m_before_z.store(GetZ(), std::memory_order_relaxed);
  m_x.store(mm_to_units(x), std::memory_order_relaxed);
  m_z.store(mm_to_units(z), std::memory_order_relaxed);
  m_placed_x.store(GetX(), std::memory_order_relaxed);
  m_placed_z.store(GetZ(), std::memory_order_relaxed);
  // The switches belong to the loaded position: a slide put down on a dog
  // or in a reference zone must read so before it first moves.
  UpdateSwitches();
  m_placements.fetch_add(1, std::memory_order_release);
}

u32 CMachineIO::GetPlacement(i32& x, i32& z, i32& before_x, i32& before_z) const {
  const u32 n = m_placements.load(std::memory_order_acquire);
  x = m_placed_x.load(std::memory_order_relaxed);
  z = m_placed_z.load(std::memory_order_relaxed);
  before_x = m_before_x.load(std::memory_order_relaxed);
  before_z = m_before_z.load(std::memory_order_relaxed);
  return n;
}

// ---------------------------------------------------------------- spindle

u32 g_spindle_run_ticks;

CSpindleDrive::CSpindleDrive() : m_command(0), m_encoder(0), m_run_state(0), m_lines(ENCODER_LINES) {}

void CSpindleDrive::SetDac(u32 value) { m_command.store(value, std::memory_order_relaxed); }

i32 CSpindleDrive::GetSpeed() const {
  const i32 down = m_run_down.load(std::memory_order_relaxed);
  if (down != 0) return down;
  if (TestOutputBit(0, 5)) {
    // The ladder's stop output comes before the update that stops the drive.
    if (!m_run_down_allowed.load(std::memory_order_relaxed)) return 0;
    return static_cast<i32>(static_cast<u32>(GetRunState()) * GetCommand());
  }
  if (TestOutputBit(1, 2) || TestOutputBit(0, 4)) {
    return static_cast<i32>(static_cast<u32>(GetRunState()) * GetCommand());
  }
  return 0;
}

i32 CSpindleDrive::GetEncoderCount() const {
  u64 e = m_encoder.load(std::memory_order_relaxed);
  u32 whole = static_cast<u32>(e >> 32);
  u32 part = static_cast<u32>(e);  // < UPDATES_PER_MINUTE
  // Half away from zero: a negative angle (whole < 0) rounds up only past
  // the half.
  bool negative = static_cast<i32>(whole) < 0;
  bool up = negative ? 2 * part > UPDATES_PER_MINUTE : 2 * part >= UPDATES_PER_MINUTE;
  return static_cast<i32>(whole + (up ? 1u : 0u));
}

void CSpindleDrive::Update() {
  bool stop = TestOutputBit(0, 5) != 0;
  bool forward = TestOutputBit(1, 2) != 0;
  bool reverse = TestOutputBit(0, 4) != 0;
  i32 state = GetRunState();
  const bool allowed = m_run_down_allowed.load(std::memory_order_relaxed);
  i32 down = allowed ? m_run_down.load(std::memory_order_relaxed) : 0;
  if (state == 0) {
    // Both directions at once start nothing.
    if (!stop && forward && !reverse) state = 1;
    if (!stop && reverse && !forward) state = -1;
  } else if (stop) {
    if (allowed) down = static_cast<i32>(static_cast<u32>(state) * GetCommand());
    state = 0;
    g_spindle_run_ticks = 0;
  }
  if (state != 0) down = 0;
  m_run_down.store(down, std::memory_order_relaxed);
  m_run_state.store(state, std::memory_order_relaxed);
  if (state == 0) return;

  // lines × 4 × command / 15000 counts per update: command rpm at one update
  // per 4 ms. Kept as whole counts and 15000ths, so nothing is rounded away.
  i64 step = static_cast<i64>(m_lines) * 4 * GetCommand();
  u64 e = m_encoder.load(std::memory_order_relaxed);
  i64 part = static_cast<i64>(static_cast<u32>(e)) + (state > 0 ? step : -step);
  i64 carry = part / UPDATES_PER_MINUTE;
  part %= UPDATES_PER_MINUTE;
  if (part < 0) {
    part += UPDATES_PER_MINUTE;
    --carry;
  }
  u32 whole = static_cast<u32>(e >> 32) + static_cast<u32>(carry);  // wraps by design
  m_encoder.store((static_cast<u64>(whole) << 32) | static_cast<u64>(part), std::memory_order_relaxed);
  ++g_spindle_run_ticks;
}

// ---------------------------------------------------------------- turret

u32 g_turret_step_ticks;

CToolStage::CToolStage() : m_stepping(0), m_position(1), m_step_request(0), m_rotation_seen(0) {
  WritePositionInputs();
}

void CToolStage::WritePositionInputs() {
  u32 p = GetPosition();
  // Station 1 X1.6, 2 X1.7, 3 X0.0, 4 X0.1.
  u8 x1 = static_cast<u8>((p == 1 ? 0x40 : 0) | (p == 2 ? 0x80 : 0));
  u8 x0 = static_cast<u8>((p == 3 ? 0x01 : 0) | (p == 4 ? 0x02 : 0));
  write_bits(g_plc_x_in[1], 0xC0, x1);
  write_bits(g_plc_x_in[0], 0x03, x0);
}

u32 CToolStage::IsRotateRequested() const {
  if (m_stepping.load(std::memory_order_relaxed) != 0) return 0;
  return m_rotation_seen.load(std::memory_order_relaxed);
}

void CToolStage::StepDone() { m_step_request.store(1, std::memory_order_relaxed); }

void CToolStage::LoadPosition(u32 stored) {
  m_position.store(stored >= 1 && stored <= STATIONS ? stored : 1, std::memory_order_relaxed);
}

void CToolStage::Update() {
  bool rotate = TestOutputBit(1, 6) != 0;
  if (m_step_request.load(std::memory_order_relaxed) != 0) {
    if (m_stepping.load(std::memory_order_relaxed) == 0) {
      u32 p = GetPosition();
      m_position.store(p >= STATIONS ? 1 : p + 1, std::memory_order_relaxed);
      m_rotation_seen.store(0, std::memory_order_relaxed);
      WritePositionInputs();
      m_stepping.store(1, std::memory_order_relaxed);
    }
    // The step lasts while the ladder holds Y1.6, at most 100 updates.
    if (rotate && g_turret_step_ticks++ < STEP_TIMEOUT_UPDATES) return;
    m_step_request.store(0, std::memory_order_relaxed);
    m_stepping.store(0, std::memory_order_relaxed);
    g_turret_step_ticks = 0;
  }
  if (!rotate) {
    m_rotation_seen.store(0, std::memory_order_relaxed);
  } else if (m_rotation_seen.load(std::memory_order_relaxed) == 0) {
    SetInputBit(0, 0, 7);  // unclamped
    m_rotation_seen.store(1, std::memory_order_relaxed);
  }
  if (TestOutputBit(1, 7) && !rotate) SetInputBit(1, 0, 7);  // clamped
  WritePositionInputs();
}
