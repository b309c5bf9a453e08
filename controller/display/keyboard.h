// Keyboard task: the key matrix to key codes and panel input bits.
#pragma once

#include "controller/runtime/fw_types.h"

void kbd_task(void* arg);
