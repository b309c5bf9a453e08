// The runner's machine model: with the scene switched on, the segments the
// firmware pushes into the machine ring are applied to the 3D lathe's model
// (moves with their collision and limit tests, cutting) instead of being
// dropped, and the turret and chuck animate as the view's timer makes them.
// Builds without the scene (no TVX_GUI) have the same calls; switching on
// fails there as not built.
//
// Everything here runs on the runner's thread between ticks (or, in real
// time, while the firmware ticks on, as the view's threads do).
#pragma once

#include <string>

#include "controller/runtime/fw_types.h"
#include "tools/headless/json_out.h"

// Ticks between two animation steps of turret and chuck: every third call
// of the view's 40 ms timer.
constexpr u32 SCENE_ANIMATION_TICKS = 30;

// Whether this build has the scene.
bool scene_built();
// Whether the scene is on.
bool scene_is_on();
// Switches the scene on as the view's creation does: the model as
// constructed, or loaded from path (a machine-state file), then the machine
// is told the slide position. With the scene on already, loads into the
// model and tells the slide position again. False with a message when the
// scene is not built or the file is missing, damaged or no regular file (a
// link, pipe or device in its place is neither followed nor waited on); the
// model then keeps its state, and the scene is on all the same.
bool scene_switch_on(const std::string* path, std::string& error);
// Writes the machine-state file; false with a message when the scene is
// off or the file cannot be written.
bool scene_save(const std::string& path, std::string& error);
// Writes the workpiece section, one "u v" line per vertex (mm).
bool scene_dump_section(const std::string& path, std::string& error);
// Writes the section's lines and arcs as the measurement window lists them
// (JSON array, its order, coordinates from its first origin).
bool scene_dump_segments(const std::string& path, std::string& error);
// Drains the ring into the model and steps the animation; with the scene
// off returns false and does nothing. dx and dz get the sums of the drained
// segments (0.001 mm).
bool scene_after_tick(bool animate, i64& dx, i64& dz, u64& drained);
// The dump's "scene" member: null while the scene is off.
Json scene_dump();
