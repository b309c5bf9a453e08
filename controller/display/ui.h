// Widget toolkit: its pools and root objects, created at firmware start-up in
// the order ui_notice_init, ui_list_pool_init, ui_gc_pool_init, ui_init.
#pragma once

void ui_notice_init();
void ui_list_pool_init();
void ui_gc_pool_init();
void ui_init();
