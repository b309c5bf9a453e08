// The environment variables a seeded property test reads: a number, or
// none when the variable is unset or empty.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace seed_env {

inline std::optional<std::uint64_t> number(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::strtoull(text, nullptr, 0);
}

// The seeds one test of a range runs: the replayed one alone, else
// per_block seeds of its block from first on.
inline std::vector<std::uint64_t> block_seeds(std::optional<std::uint64_t> replay, std::uint64_t first, int block,
                                              std::uint64_t per_block) {
  if (replay) return {*replay};
  std::vector<std::uint64_t> seeds;
  for (std::uint64_t i = 0; i < per_block; ++i) seeds.push_back(first + static_cast<std::uint64_t>(block) * per_block + i);
  return seeds;
}

}  // namespace seed_env
