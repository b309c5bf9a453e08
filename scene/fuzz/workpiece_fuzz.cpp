// The part-file reader over arbitrary bytes: it either loads a record whole,
// declines another tag, or throws the archive error with the workpiece
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scene/model_workpiece.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CModelWorkPiece wp;
  CArchive ar(data, size);
  try {
    wp.SerializeRecord(ar);
  } catch (const CArchiveException&) {
    CPolygon2D section;
    wp.GetOutline(section);
    if (section.GetVertexCount() != 4) std::abort();  // must still be the blank
    return 0;
  }
  // Whatever loaded is drawable: the radius query and a cut run on it.
  double lo, hi;
  wp.GetRadiusRange(-100, 0, &lo, &hi);
  const tagPoint2D tool[] = {{-10, 80}, {0, 80}, {0, 0}, {-10, 0}};
  CPolygon2D outline;
  outline.Create(tool, 4);
  wp.Cut(outline, 0, -1);
  return 0;
}
