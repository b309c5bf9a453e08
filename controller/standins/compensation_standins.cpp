// Stand-ins for the corner solutions of compensation not built yet (the
// side changes at a parabola, with the parabola -> ellipse side change):
// every one fails, so such a path is refused with a clear alarm instead of
// being cut wrong.
#include "controller/compensation/trc.h"
#include "controller/compensation/trc_cases.h"
#include "controller/compensation/trc_kernels.h"

namespace {

u32 refuse(TrcResult* result) {
  result->code = TRC_ERR_DEGENERATE;
  return 0;
}

}  // namespace

u32 trc_switch_line_parabola(TrcPoint*, TrcGeom*, i32, u32, TrcResult* result) {
  return refuse(result);
}
u32 trc_switch_parabola_line(TrcGeom*, TrcPoint*, i32, u32, TrcResult* result) {
  return refuse(result);
}
u32 trc_switch_arc_parabola(TrcGeom*, TrcGeom*, i32, u32, TrcResult* result) {
  return refuse(result);
}
u32 trc_switch_parabola_arc(TrcGeom*, TrcGeom*, i32, u32, TrcResult* result) {
  return refuse(result);
}
u32 trc_switch_parabola_parabola(TrcGeom*, TrcGeom*, i32, u32, TrcResult* result) {
  return refuse(result);
}
u32 trc_switch_parabola_ellipse(TrcGeom*, TrcGeom*, i32, u32, TrcResult* result) {
  return refuse(result);
}
