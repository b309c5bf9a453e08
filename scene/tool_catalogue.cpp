/*
 * Holds the tool tables and fills, once per process, one list of records for each insert kind and
 * one for each pair of insert and holder kind. A record's index is its place in the order of the
 * fill calls, and a lookup by kind and index returns a pointer to a record that the list goes on
 * owning. The lists are unguarded globals, so the fill must have finished before lookups start;
 * until then every lookup gives null.
 */
#include "scene/tool_catalogue.h"

#include <initializer_list>
#include <utility>

// param_count is declared before params, so the size is read while p is still full. Swapping the
// two members would count a vector already moved from.
CInsertSpec::CInsertSpec(std::string n, std::vector<double> p)
    : name(std::move(n)), param_count(static_cast<int>(p.size())), params(std::move(p)) {}

void CInsertSpec::CopyFrom(const CInsertSpec& other) {
  if (&other == this) return;
  name = other.name;
  param_count = other.param_count;
  params = other.params;
}

double CInsertSpec::Param(int i) const {
  // The fields are public and can drift apart, so i is checked against both the count and the
  // vector. The sign test comes first, since a negative i cast to size_t would be huge.
  if (i < 0 || i >= param_count || static_cast<size_t>(i) >= params.size()) return 0.0;
  return params[static_cast<size_t>(i)];
}

const int g_insert_param_count[kToolKinds] = {3, 1, 0, 2, 0, 2, 2, 1, 3};
const int g_holder_param_count[kToolKinds] = {1, 1, 1, 1, 0, 3, 3, 1, 3};

const char* const g_insert_param_names[kToolKinds][3] = {
    {"刀尖角度", "刃长", "刀尖半径"},
    {"直径", nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {"刃长", "刀尖半径", nullptr},
    {nullptr, nullptr, nullptr},
    {"长度", "直径", nullptr},
    {"宽度", "刀尖半径", nullptr},
    {"刀尖半径", nullptr, nullptr},
    {"刀尖角度", "刃长", "刀尖半径"},
};

const char* const g_holder_param_names[kToolKinds][3] = {
    {"主偏角", nullptr, nullptr},
    {"主偏角", nullptr, nullptr},
    {"主偏角", nullptr, nullptr},
    {"主偏角", nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {"主偏角", "加工深度", "最小直径"},
    {"主偏角", "加工深度", "最小直径"},
    {"切槽深度", nullptr, nullptr},
    {"切槽深度", "加工深度", "最小直径"},
};

// A column is a button position, not a holder kind: under insert kind 1 the third button stands
// for kind 4. The row for kind 5 is all 0xFF, so drills offer no holder.
const uint8_t g_allowed_holders[kToolKinds][kToolKinds] = {
    {0, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF},
    {0, 1, 4, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0, 1, 4, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0, 1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF},
    {0, 1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {4, 5, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

std::vector<std::unique_ptr<CInsertSpec>> g_tool_inserts[kToolKinds];
std::vector<std::unique_ptr<CHolderSpec>> g_tool_holders[kToolKinds * kToolKinds];

namespace {

bool s_built = false;

void Insert(int kind, const char* name, std::initializer_list<double> params) {
  g_tool_inserts[kind].push_back(std::make_unique<CInsertSpec>(name, std::vector<double>(params)));
}

void Holder(int insertKind, int holderKind, const char* name, std::initializer_list<double> params) {
  // The lists lie row by row: insert kind 3 with holder kind 6 is list 3 * 9 + 6 = 33. Neither
  // kind is range-checked here.
  g_tool_holders[insertKind * kToolKinds + holderKind].push_back(
      std::make_unique<CHolderSpec>(name, std::vector<double>(params)));
}

}  // namespace

void BuildToolCatalogue() {
  // Pointers into the lists are handed out; a second build would move them.
  if (s_built) return;
  s_built = true;

  // Tools refer to a record by its index, so the order of these calls is part of the data: this is
  // index 0 of kind 0 and VBMT110102 is index 6. A line added in between would shift the later
  // records to other indexes.
  Insert(0, "CCMT120308", {80, 12, 0.8});
  Insert(0, "CCMT090204", {80, 9, 0.4});
  Insert(0, "CCMT060204", {80, 6, 0.4});
  Insert(0, "DCMT110308", {55, 11, 0.8});
  Insert(0, "DCMT070204", {55, 7, 0.4});
  Insert(0, "VBMT160204", {35, 16, 0.4});
  Insert(0, "VBMT110102", {35, 12, 0.2});

  Insert(1, "RCMT16", {16});
  Insert(1, "RCMT12", {12});
  Insert(1, "RCMT10", {10});
  Insert(1, "RCMT08", {8});
  Insert(1, "RCMT06", {6});
  Insert(1, "RCMT05", {5});

  Insert(3, "TCMT1604", {16, 0.4});
  Insert(3, "TCMT1108", {11, 0.8});
  Insert(3, "TCMT0902", {9, 0.2});
  Insert(3, "TCMT0602", {6, 0.2});

  // Two records share this name and differ only in their parameters, so a name cannot serve as a
  // key.
  Insert(8, "60度螺纹刀片", {60, 8, 2});
  Insert(8, "60度螺纹刀片", {60, 5, 1.5});

  for (auto [w, r] : {std::pair{1.5, 0.1}, {2.0, 0.2}, {2.4, 0.2}, {3.0, 0.2}, {5.0, 0.4}, {6.0, 0.4},
                      {7.0, 0.4}, {8.0, 0.8}})
    Insert(6, "方头切槽刀片", {w, r});

  for (double r : {2.0, 2.5, 3.0, 3.2, 3.5, 4.0}) Insert(7, "圆头切槽刀片", {r});

  for (auto [len, dia] : {std::pair{35.0, 8.0}, {35.0, 9.0}, {40.0, 10.0}, {40.0, 11.0}, {40.0, 12.0},
                          {43.0, 13.0}, {45.0, 14.0}, {45.0, 15.0}, {45.0, 16.0}})
    Insert(5, "钻头", {len, dia});

  Holder(0, 0, "外圆左向横柄1", {95});
  Holder(0, 0, "外圆左向横柄2", {93});
  Holder(0, 0, "外圆左向横柄3", {75});
  Holder(0, 1, "外圆右向横柄1", {95});
  Holder(0, 1, "外圆右向横柄2", {93});
  Holder(0, 1, "外圆右向横柄3", {75});
  Holder(0, 2, "外圆左向纵柄1", {75});
  Holder(0, 2, "外圆左向纵柄2", {72.5});
  Holder(0, 3, "外圆右向纵柄1", {75});
  Holder(0, 3, "外圆右向纵柄2", {72.5});
  Holder(0, 4, "外圆双向横柄", {0});
  Holder(0, 5, "内孔柄1", {95, 75, 23});
  Holder(0, 5, "内孔柄2", {95, 60, 19});
  Holder(0, 5, "内孔柄3", {93, 60, 21});
  Holder(0, 5, "内孔柄4", {63, 60, 21});
  Holder(0, 5, "内孔柄5", {93, 45, 15});
  Holder(0, 6, "内孔背膛柄1", {93, 90, 25});
  Holder(0, 6, "内孔背膛柄2", {93, 75, 20});
  Holder(0, 6, "内孔背膛柄3", {93, 60, 15});

  Holder(1, 0, "外圆左向横柄", {0});
  Holder(1, 1, "外圆右向横柄", {0});
  Holder(1, 4, "外圆双向横柄", {0});
  Holder(1, 5, "内孔柄", {0, 70, 30});

  Holder(3, 0, "外圆左向横柄", {95});
  Holder(3, 1, "外圆右向横柄", {95});
  Holder(3, 2, "外圆左向纵柄", {75});
  Holder(3, 3, "外圆右向纵柄", {75});
  Holder(3, 4, "外圆双向横柄", {0});
  Holder(3, 5, "内孔柄1", {95, 60, 18});
  Holder(3, 6, "内孔背膛柄1", {93, 90, 18});

  // Both grooving kinds get equal but separate records: the ten holders of kind 7 go to lists 61
  // and 70, the six of kind 8 to lists 62 and 71.
  for (int kind : {6, 7}) {
    for (double depth : {10.0, 15.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 95.0})
      Holder(kind, 7, "外圆切槽柄", {depth});
    Holder(kind, 8, "内圆切槽柄", {4.5, 40, 20});
    Holder(kind, 8, "内圆切槽柄", {5, 50, 25});
    Holder(kind, 8, "内圆切槽柄", {7, 60, 32});
    Holder(kind, 8, "内圆切槽柄", {10, 65, 35});
    Holder(kind, 8, "内圆切槽柄", {10, 70, 36});
    Holder(kind, 8, "内圆切槽柄", {15, 75, 40});
  }

  Holder(8, 4, "外螺纹柄", {});
  for (int kind : {5, 6}) {
    Holder(8, kind, "内螺纹柄", {90, 85, 15});
    Holder(8, kind, "内螺纹柄", {90, 100, 15});
  }
}

CInsertSpec* FindInsertSpec(uint8_t kind, int index) {
  if (kind >= kToolKinds) return nullptr;
  const auto& list = g_tool_inserts[kind];
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)].get();
}

CHolderSpec* FindHolderSpec(uint8_t insertKind, uint8_t holderKind, int index) {
  // Both kinds are tested before the list number is formed: holder kind 9 under insert kind 0
  // would otherwise give 9, the list of insert kind 1 with holder kind 0.
  if (insertKind >= kToolKinds || holderKind >= kToolKinds) return nullptr;
  const auto& list = g_tool_holders[insertKind * kToolKinds + holderKind];
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)].get();
}
