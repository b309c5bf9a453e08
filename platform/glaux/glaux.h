// Small OpenGL helpers of the scene: the solid box and the BMP loader of
// textures.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// An image as OpenGL takes it: rows bottom-up, 3 bytes (R, G, B) a pixel,
// rows packed without padding (upload with GL_UNPACK_ALIGNMENT 1).
struct GlauxImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Reads an uncompressed Windows BMP (1, 4, 8, 24 or 32 bits a pixel,
// bottom-up or top-down). Null when the file cannot be opened or is not such
// a bitmap (short, damaged, or larger than 16384 pixels a side).
std::unique_ptr<GlauxImage> GlauxLoadDib(const char* path);
// The same from bytes in memory.
std::unique_ptr<GlauxImage> GlauxDecodeDib(const uint8_t* data, size_t size);

// A solid box of the given width (x), height (y) and depth (z) centred on
// the origin, with outward normals and counter-clockwise front faces. Each
// size is compiled once into a display list of the current context.
void GlauxSolidBox(double width, double height, double depth);
