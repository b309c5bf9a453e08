// The pictures of the front-panel windows, each family drawn by its own file.
#pragma once

#include <QString>

namespace keymap {
struct Table;
}

namespace panelgen {

// KBA_UP.bmp, KBA_Down.bmp, KBA_Bg.bmp and KBA_Bg_Big.bmp into dir.
void draw_keypad_pictures(const QString& dir, const keymap::Table& keys);
// KBB_UP.bmp, KBB_Down.bmp, KBB_Bg.bmp and KBB_VERT_Bg.bmp into dir.
void draw_machine_key_pictures(const QString& dir, const keymap::Table& keys);
// MTP_up.bmp, MTP_down.bmp and handwheel/01.bmp to 10.bmp into dir.
void draw_operator_panel_pictures(const QString& dir);
// The turret cap's texture (tpos.bmp) at path; checked before it is written.
void draw_turret_texture(const QString& path);

}  // namespace panelgen
