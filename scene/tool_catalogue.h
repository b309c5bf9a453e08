// The built-in, read-only catalogue of cutting inserts and tool holders. A
// tool refers to its records by kind and index only; BuildToolCatalogue
// fills the lists once, before any window exists, and they live until the
// process ends.
//
// Insert kinds: 0 rhombic and V inserts, 1 round, 3 triangular, 5 drills,
// 6 square-nose grooving, 7 round-nose grooving, 8 60-degree thread; 2 and 4
// are empty; 255 means none. Holder lists are per insert kind: the same
// holder kind number stands for different holders under different insert
// kinds (under thread inserts, kind 4 is the external thread holder).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive/archive.h"

inline constexpr int kToolKinds = 9;
inline constexpr uint8_t kToolKindNone = 0xFF;

// One catalogue record: a name (UTF-8) and as many parameters as its count,
// in the order of its kind's parameter names.
class CInsertSpec : public CObject {
 public:
  CInsertSpec() = default;
  CInsertSpec(std::string name, std::vector<double> params);
  ~CInsertSpec() override = default;
  CInsertSpec(const CInsertSpec&) = delete;
  CInsertSpec& operator=(const CInsertSpec&) = delete;

  // Name, count and a fresh copy of the parameters (holder records too).
  void CopyFrom(const CInsertSpec& other);
  // Parameter i; 0 outside the record's count.
  double Param(int i) const;

  std::string name;
  int param_count = 0;
  std::vector<double> params;
};

// A holder record has the insert record's layout and is copied by the same
// CopyFrom.
class CHolderSpec : public CInsertSpec {
 public:
  using CInsertSpec::CInsertSpec;
};

// Parameter counts and names (column titles of the tool dialog's lists) by
// insert kind and by holder kind.
extern const int g_insert_param_count[kToolKinds];
extern const int g_holder_param_count[kToolKinds];
extern const char* const g_insert_param_names[kToolKinds][3];
extern const char* const g_holder_param_names[kToolKinds][3];
// For each insert kind the holder kinds the tool dialog offers, in button
// order, the rest of the row 0xFF.
extern const uint8_t g_allowed_holders[kToolKinds][kToolKinds];

// Records by insert kind, and by insert kind * 9 + holder kind.
extern std::vector<std::unique_ptr<CInsertSpec>> g_tool_inserts[kToolKinds];
extern std::vector<std::unique_ptr<CHolderSpec>> g_tool_holders[kToolKinds * kToolKinds];

// Fills the lists; a second call changes nothing.
void BuildToolCatalogue();
// The record, or null when a kind is above 8 or the index lies outside its
// list (also for -1).
CInsertSpec* FindInsertSpec(uint8_t kind, int index);
CHolderSpec* FindHolderSpec(uint8_t insertKind, uint8_t holderKind, int index);
