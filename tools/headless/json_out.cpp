#include "tools/headless/json_out.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

Json json_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", value);
  const double rounded = std::strtod(buf, nullptr);
  if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15) return static_cast<std::int64_t>(rounded);
  // Ten digits at most: the shortest form that reads back as this double is
  // the one printf gave.
  return rounded;
}

bool json_write_file(const std::string& path, const Json& doc, std::string& error) {
  const std::string text = doc.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write \"" + path + "\"";
  return ok;
}
