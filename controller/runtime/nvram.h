// NVRAM image: the controller's retained state in one file, "nvram.bin".
#pragma once

// Load and save the image in folder: 0, or -1 when the file cannot be opened.
int nv_load(const char* folder);
int nv_save(const char* folder);
