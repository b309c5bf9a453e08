// The runner's machine model in builds without the scene (no TVX_GUI): the
// scene steps fail as not built and the dump's "scene" is null.
#include "tools/headless/scene_consumer.h"

#include "tools/headless/json_out.h"

namespace {
const char kNotBuilt[] = "the scene is not built in this configuration (TVX_GUI off)";
}  // namespace

bool scene_built() { return false; }
bool scene_is_on() { return false; }

bool scene_switch_on(const std::string*, std::string& error) {
  error = kNotBuilt;
  return false;
}
bool scene_save(const std::string&, std::string& error) {
  error = kNotBuilt;
  return false;
}
bool scene_dump_section(const std::string&, std::string& error) {
  error = kNotBuilt;
  return false;
}
bool scene_dump_segments(const std::string&, std::string& error) {
  error = kNotBuilt;
  return false;
}
bool scene_after_tick(bool, i64&, i64&, u64&) { return false; }
Json scene_dump() { return nullptr; }
