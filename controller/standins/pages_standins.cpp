// Stand-ins for the screen pages until they are built: the write switch of
// the write-switch page, the bit parameter page's cursor state (byte mode,
// bit 7, as after display start), and the graphic page's path sampler, which
// draws no path until the page exists.
#include "controller/pages/bitpar_page.h"
#include "controller/pages/graph_page.h"
#include "controller/pages/switch_page.h"

u32 g_param_write_switch;

i32 g_bitpar_bit = 7;
u8 g_bitpar_bit_mode;
u8 g_bitpar_bit_mode_prev;
u8 g_bitpar_bit_copy = 7;

void pg_graph_record_point() {}
