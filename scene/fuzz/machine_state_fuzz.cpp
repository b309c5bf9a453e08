// The machine-state reader over arbitrary bytes: it either loads a record
// whole or throws the archive error with the model and the turret unit
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/machine_io.h"
#include "scene/model_mac.h"
#include "scene/model_workbench.h"
#include "scene/model_workpiece.h"
#include "scene/tool_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BuildToolCatalogue();
  g_machine_io.turret.LoadPosition(2);
  CModelMac mac;
  CArchive ar(data, size);
  try {
    mac.Serialize(ar);
  } catch (const CArchiveException&) {
    CPolygon2D section;
    mac.GetWorkPiece()->GetOutline(section);
    if (section.GetVertexCount() != 4) std::abort();
    if (mac.GetWorkBench()->GetSlideX() != 20.0 || mac.GetWorkBench()->GetSlideZ() != 450.0) std::abort();
    if (g_machine_io.turret.GetPosition() != 2) std::abort();
    return 0;
  }
  const u32 p = g_machine_io.turret.GetPosition();
  if (p < 1 || p > 4) std::abort();
  // Whatever loaded takes moves.
  mac.ApplyMove(0.5, -0.5, 2);
  return 0;
}
