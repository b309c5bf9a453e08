// The simulated lathe's electrical side: slides with their travel and
// reference switches, the spindle with its encoder, the four-station turret,
// and the ring of motion segments that the 3D view consumes.
//
// The slides move when a segment is consumed, not when it is pushed: the 3D
// lathe's model may refuse a segment (a collision, a reached travel limit),
// and then the slides stay where the model's slide stays and the segment is
// booked as refused travel (hw_bridge.h), which the firmware takes back into
// its positions. So the firmware's machine position, the slides (with what
// the ring still holds and what is booked) and the model's slide tell one
// story.
//
// The firmware reaches the machine through the hw_ bridge (hw_bridge.h); the
// shell and the 3D scene call these classes directly. Everything here that
// another thread reads is atomic; the ring is guarded by its lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "controller/runtime/fw_types.h"

// One tick of slide motion as the firmware produced it.
struct MotionSegment {
  i32 dx;    // 0.001 mm, X as a radius
  i32 dy;    // 0.001 mm, third axis (no slide)
  i32 dz;    // 0.001 mm
  u32 kind;  // the firmware's motion mode of the tick (MOT_MODE_*)
};

// Base of the machine units.
class CMachineDevice {
 public:
  virtual ~CMachineDevice() = default;
  // One step of the unit, once per firmware output-task loop.
  virtual void Update() {}
};

// The spindle drive: direction from the ladder's Y outputs, speed from the
// analogue command, and an encoder of 4096 counts per revolution.
class CSpindleDrive : public CMachineDevice {
 public:
  static constexpr u32 ENCODER_LINES = 1024;    // 4 counts per line
  static constexpr u32 UPDATES_PER_MINUTE = 15000;  // one update per 4 ms tick

  CSpindleDrive();
  void Update() override;
  // Stores the command (rpm).
  void SetDac(u32 value);
  // Signed rpm as the chuck model turns: 0 while Y0.5 (stop); run state ×
  // command while Y1.2 or Y0.4; else 0. While the spindle runs down after
  // a reset, the speed it ran at (also once the stop output is on and before
  // the next update has seen it).
  i32 GetSpeed() const;
  // A reset drops the spindle output while the feed still brakes in the
  // cut; the spindle runs down meanwhile. While allowed (the machine's
  // update allows it from a reset until the slides stand), a stop keeps
  // the speed it ran at for GetSpeed; the encoder stops at once all the
  // same. Disallowed, or a new start, ends the run-down.
  void AllowRunDown(bool allow) { m_run_down_allowed.store(allow, std::memory_order_relaxed); }
  bool IsRunningDown() const { return m_run_down.load(std::memory_order_relaxed) != 0; }
  // The encoder angle rounded half away from zero; wraps through 32 bits.
  i32 GetEncoderCount() const;
  i32 GetRunState() const { return m_run_state.load(std::memory_order_relaxed); }
  u32 GetCommand() const { return m_command.load(std::memory_order_relaxed); }

 private:
  std::atomic<u32> m_command;    // 0-4095, equal to the speed in rpm
  // Encoder angle as whole counts (high 32 bits, wrapping) and the fraction
  // in 1/UPDATES_PER_MINUTE of a count (low 32 bits), kept exact so that the
  // position never drifts however long the spindle runs.
  std::atomic<u64> m_encoder;
  std::atomic<i32> m_run_state;  // 1 forward, -1 reverse, 0 stopped
  u32 m_lines;                   // encoder lines per revolution
  std::atomic<i32> m_run_down{0};  // signed rpm of a run-down, 0 none
  std::atomic<bool> m_run_down_allowed{false};  // written by the update
};

// The turret: four stations, indexed forward one 90-degree step at a time
// while the ladder holds Y1.6, paced by the 3D view's animation.
class CArchive;

class CToolStage : public CMachineDevice {
 public:
  static constexpr u32 STATIONS = 4;
  static constexpr u32 STEP_TIMEOUT_UPDATES = 100;

  CToolStage();
  void Update() override;
  // X1.6, X1.7, X0.0, X0.1 for station 1-4, exactly one set.
  virtual void WritePositionInputs();
  // Non-zero while the 3D turret should show a quarter turn.
  u32 IsRotateRequested() const;
  // The 3D turret has shown one quarter turn.
  void StepDone();
  u32 GetPosition() const { return m_position.load(std::memory_order_relaxed); }
  // The machine-state file keeps the station as one 32-bit value; a loaded
  // value outside 1-4 becomes 1 (the inputs follow at the next update).
  u32 StoredPosition() const { return GetPosition(); }
  void LoadPosition(u32 stored);
  // The station as the machine-state file's first item (defined with the
  // scene, which owns the archive; the firmware never calls it).
  void Serialize(CArchive& ar);

 private:
  std::atomic<u32> m_stepping;       // 1 from the step's first update until it ends
  std::atomic<u32> m_position;       // station 1-4
  std::atomic<u32> m_step_request;   // 1 once the animation showed a step
  std::atomic<u32> m_rotation_seen;  // 1 once Y1.6 came on for this step
};

class CMachineIO : public CMachineDevice {
 public:
  static constexpr u32 RING_SLOTS = 50;
  static constexpr u32 SWITCH_FLAGS = 8;
  // Results of PushSegment.
  static constexpr int PUSH_OK = 0;
  static constexpr int PUSH_FULL = 2;

  // Switch bounds, 0.001 mm (X as a radius).
  static constexpr i32 X_PLUS_END = 12000;
  static constexpr i32 X_MINUS_END = -150000;
  static constexpr i32 X_DOG1_LOW = -137000;   // exclusive
  static constexpr i32 X_DOG1_HIGH = -135000;  // inclusive
  static constexpr i32 X_DOG2_HIGH = -140000;  // inclusive; low end is X_MINUS_END, exclusive
  static constexpr i32 Z_MINUS_END = 55000;
  static constexpr i32 Z_PLUS_END = 700000;
  static constexpr i32 Z_DOG1_LOW = 685000;    // inclusive
  static constexpr i32 Z_DOG1_HIGH = 687000;   // exclusive
  static constexpr i32 Z_DOG2_LOW = 690000;    // inclusive; high end is Z_PLUS_END, exclusive
  // Where the reference-return clamp stops the slides.
  static constexpr i32 X_CLAMP = -140000;
  static constexpr i32 Z_CLAMP = 690000;
  // The slides stand once no segment was pushed or left unsettled for this
  // many updates (a slow feed's braking may push none in a tick or two).
  static constexpr u32 STAND_UPDATES = 25;
  // A run-down after a reset lasts at most this many updates (2 s).
  static constexpr u32 RUN_DOWN_UPDATES = 500;

  CToolStage turret;
  CSpindleDrive spindle;

  CMachineIO();
  // Emergency-stop and dog inputs, X2.2, then spindle (with its run-down
  // after a reset) and turret.
  void Update() override;
  // PUSH_OK, or PUSH_FULL when the ring holds RING_SLOTS segments (nothing
  // changes then). The slides do not move yet: the segment is pending until
  // it is consumed.
  int PushSegment(const MotionSegment& segment);
  // A consumer without a model of its own (the runner without its scene,
  // tests): takes the oldest segment and moves the slides by all of it.
  // 1 with the segment, 0 when the ring is empty.
  int PopSegment(MotionSegment& segment);
  // A consumer with a model (the 3D view, the runner's scene): TakeSegment
  // hands out the oldest segment and moves nothing; once the model has
  // applied or refused it, SettleSegment moves the slides by it (applied) or
  // books its X and Z as refused travel (hw_add_refused_travel), and the
  // segment is no longer pending. One consumer at a time, each taken segment
  // settled once, in order.
  int TakeSegment(MotionSegment& segment);
  void SettleSegment(const MotionSegment& segment, bool applied);
  // Travel pushed and not yet settled (in the ring or taken), 0.001 mm.
  void GetPending(i64& dx, i64& dz) const;
  // The consumer's wait: returns true once the ring holds a segment, false
  // once stop is set (and WakeWaiters called) or the deadline has passed.
  // A push wakes a waiting consumer; nobody waiting costs a push nothing.
  bool WaitForSegment(const std::atomic<bool>& stop);
  bool WaitForSegmentUntil(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline);
  // Wakes every waiting consumer to look at its stop flag (set it first).
  void WakeWaiters();
  // X += dx, Z += dz (dy has no slide); the switches follow.
  void MoveSlides(i32 dx, i32 dy, i32 dz);
  // 1 when the move needs no clamp; else 0 with dx cut so that X ends at
  // X_CLAMP and/or dz cut so that Z ends at Z_CLAMP. Only a move towards the
  // corner (dx < 0, dz > 0) is cut; one from beyond the corner puts the
  // slide back on the clamp. The slides are taken where the pending
  // segments leave them: that is where this move starts.
  int ClampMove(i32& dx, i32& dy, i32& dz) const;
  // x and z (mm) to the nearest 0.001 mm; y is ignored and the switches
  // follow the new position. Values beyond ±2147483 mm are held there, and
  // a value that is not a number gives 0. The placement is counted and
  // kept (GetPlacement), with where the slides stood before it.
  void SetSlidePosition(f64 x, f64 y, f64 z);
  // The number of placements so far; with at least one, the last one's
  // position and the slides' position just before it (0.001 mm).
  u32 GetPlacement(i32& x, i32& z, i32& before_x, i32& before_z) const;

  i32 GetX() const { return m_x.load(std::memory_order_relaxed); }
  i32 GetZ() const { return m_z.load(std::memory_order_relaxed); }
  u32 GetSwitch(u32 flag) const;
  u32 GetRingCount() const;

 private:
  void UpdateSwitches();

  std::atomic<u32> m_switch[SWITCH_FLAGS];  // travel and reference switches
  std::atomic<i32> m_x;                     // 0.001 mm, X as a radius
  std::atomic<i32> m_z;                     // 0.001 mm
  MotionSegment m_ring[RING_SLOTS];
  u32 m_read_index;   // indices wrap from RING_SLOTS to 0
  u32 m_write_index;
  u32 m_count;
  std::atomic<u32> m_placements{0};  // SetSlidePosition calls; written after the positions
  std::atomic<i32> m_placed_x{0};
  std::atomic<i32> m_placed_z{0};
  std::atomic<i32> m_before_x{0};
  std::atomic<i32> m_before_z{0};
  i64 m_pending_x = 0;  // pushed, not yet settled; under the ring lock
  i64 m_pending_z = 0;
  std::atomic<u32> m_pushes{0};   // segments pushed, wrapping
  std::atomic<u32> m_settled{0};  // segments settled, wrapping
  // The update's own words: the pushes it saw last, the updates since the
  // slides last moved, and the reset the spindle's run-down belongs to.
  u32 m_pushes_seen = 0;
  u32 m_still_updates = STAND_UPDATES;
  u32 m_run_down_updates = 0;
  bool m_after_reset = false;
  mutable std::mutex m_ring_lock;  // guards the ring, its indices and the pending travel
  std::condition_variable m_ring_filled;
  u32 m_waiters = 0;  // consumers in WaitForSegment, under the ring lock
};

extern CMachineIO g_machine_io;
extern u32 g_spindle_run_ticks;  // updates since the spindle last stopped
extern u32 g_turret_step_ticks;  // updates of the current step with Y1.6 on

// Non-zero when the bit of the Y output image is set; 0 for byte >= 256 or
// bit > 7.
u32 TestOutputBit(u32 byte, u32 bit);
// Sets (value non-zero) or clears a machine input: X0-X4 in g_plc_x_in, bytes
// 5 and up in g_raw_inputs; ignored for byte >= 256 or bit > 7.
void SetInputBit(u32 value, u32 byte, u32 bit);
// Y0.6: the chuck output, read by the 3D chuck model.
u32 GetChuckOutput();
