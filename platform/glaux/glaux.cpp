/*
 * Decodes BMP bytes into packed RGB rows and draws boxes through cached display lists.
 * GlauxLoadDib reads a file whole and hands it to GlauxDecodeDib, which checks header, palette and
 * pixel rows against the byte count before it allocates the image or reads a pixel. GlauxSolidBox
 * keeps its lists in a static map shared between calls, and draws directly when it has no context
 * or gets no list.
 */
#include "platform/glaux/glaux.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/hostfile/host_file.h"

namespace {

constexpr int kMaxSide = 16384;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each face sets its normal once and its corners follow counter-clockwise as seen from outside;
// with the order reversed, back-face culling would drop the face. Corners lie at half the sizes,
// so a width of 100 spans x -50 to 50.
void DrawBox(double w, double h, double d) {
  const double x = w * 0.5, y = h * 0.5, z = d * 0.5;
  glBegin(GL_QUADS);
  glNormal3d(1, 0, 0);
  glVertex3d(x, -y, z), glVertex3d(x, -y, -z), glVertex3d(x, y, -z), glVertex3d(x, y, z);
  glNormal3d(-1, 0, 0);
  glVertex3d(-x, -y, -z), glVertex3d(-x, -y, z), glVertex3d(-x, y, z), glVertex3d(-x, y, -z);
  glNormal3d(0, 1, 0);
  glVertex3d(-x, y, z), glVertex3d(x, y, z), glVertex3d(x, y, -z), glVertex3d(-x, y, -z);
  glNormal3d(0, -1, 0);
  glVertex3d(-x, -y, -z), glVertex3d(x, -y, -z), glVertex3d(x, -y, z), glVertex3d(-x, -y, z);
  glNormal3d(0, 0, 1);
  glVertex3d(-x, -y, z), glVertex3d(x, -y, z), glVertex3d(x, y, z), glVertex3d(-x, y, z);
  glNormal3d(0, 0, -1);
  glVertex3d(x, -y, -z), glVertex3d(-x, -y, -z), glVertex3d(-x, y, -z), glVertex3d(x, y, -z);
  glEnd();
}

}  // namespace

std::unique_ptr<GlauxImage> GlauxDecodeDib(const uint8_t* data, size_t size) {
  // 26 bytes are the 14-byte file header and the 12-byte core header, which covers the fixed reads
  // up to the core header's bpp at 24.
  if (data == nullptr || size < 26 || data[0] != 'B' || data[1] != 'M') return nullptr;
  const uint32_t offset = Le32(data + 10);
  const uint32_t header = Le32(data + 14);
  // 64 bits wide, so that negating a height of -2^31 below cannot overflow.
  int64_t width, height;
  unsigned bpp, compression = 0, colours = 0, entry = 4;
  if (header == 12) {  // core header
    width = Le16(data + 18);
    height = static_cast<int16_t>(Le16(data + 20));
    bpp = Le16(data + 24);
    entry = 3;
  } else {
    // The fields read below reach byte 49, beyond what the first size check covers.
    if (header < 40 || size < 14 + static_cast<size_t>(40)) return nullptr;
    width = static_cast<int32_t>(Le32(data + 18));
    height = static_cast<int32_t>(Le32(data + 22));
    bpp = Le16(data + 28);
    compression = Le32(data + 30);
    colours = Le32(data + 46);
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  // 32-bit bitfields of the usual BGRA layout read as plain 32-bit pixels.
  if (compression != 0 && !(compression == 3 && bpp == 32)) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;

  const uint8_t* palette = nullptr;
  unsigned palette_size = 0;
  if (bpp <= 8) {
    // A count of 0, or one above what the depth can index, means the full table: 256 entries at 8
    // bits.
    palette_size = colours != 0 && colours <= (1u << bpp) ? colours : (1u << bpp);
    // Summed in 64 bits: a header length near 4 GiB would wrap in 32 and pass the check.
    const uint64_t at = 14ull + header;
    if (at + static_cast<uint64_t>(palette_size) * entry > size) return nullptr;
    palette = data + at;
  }
  // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
  // bytes.
  const uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
  // offset is compared first, or size - offset could wrap around.
  if (offset > size || stride * static_cast<uint64_t>(height) > size - offset) return nullptr;

  auto img = std::make_unique<GlauxImage>();
  img->width = static_cast<int>(width);
  img->height = static_cast<int>(height);
  img->rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int64_t row = 0; row < height; ++row) {
    // Output rows run bottom-up, as the file's rows do unless it is top-down.
    const int64_t file_row = top_down ? height - 1 - row : row;
    const uint8_t* src = data + offset + file_row * stride;
    uint8_t* dst = img->rgb.data() + row * width * 3;
    for (int64_t x = 0; x < width; ++x, dst += 3) {
      if (bpp == 24 || bpp == 32) {
        const uint8_t* p = src + x * (bpp / 8);
        // The file stores blue first, so the order is turned round; the fourth byte of a 32-bit
        // pixel is ignored.
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
        continue;
      }
      // The leftmost pixel sits in the high bits: at 4 bits x = 1 takes the low nibble of byte 0,
      // at 1 bit x = 10 takes byte 1 shifted right by 5.
      unsigned index;
      if (bpp == 8)
        index = src[x];
      else if (bpp == 4)
        index = (src[x / 2] >> ((x % 2) != 0 ? 0 : 4)) & 0x0F;
      else
        index = (src[x / 8] >> (7 - x % 8)) & 0x01;
      // A short palette leaves some indexes without a colour: with 2 entries, index 5 takes entry
      // 0 instead of reading past the table.
      if (index >= palette_size) index = 0;
      const uint8_t* p = palette + static_cast<size_t>(index) * entry;
      dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
    }
  }
  return img;
}

std::unique_ptr<GlauxImage> GlauxLoadDib(const char* path) {
  if (path == nullptr) return nullptr;
  // A bitmap of 16384 x 16384 pixels at 32 bits is 1 GiB; a longer file is
  // refused, and so is a link, pipe or device in the file's place.
  constexpr size_t kMaxFile = (size_t{1} << 30) + 4096;
  std::string bytes;
  if (!host_read_file(path, kMaxFile, bytes)) return nullptr;
  return GlauxDecodeDib(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void GlauxSolidBox(double width, double height, double depth) {
  // Lists belong to a context; a context is identified by its GLX handle.
  static std::mutex lock;
  static std::map<std::tuple<void*, double, double, double>, GLuint> lists;
  void* context = glXGetCurrentContext();
  if (context == nullptr) {
    DrawBox(width, height, depth);
    return;
  }
  const auto key = std::make_tuple(context, width, height, depth);
  GLuint list = 0;
  {
    std::lock_guard<std::mutex> guard(lock);
    auto it = lists.find(key);
    // glIsList asks the current context, so an entry whose list is gone, as when a new context got
    // an old handle, is compiled again and replaced below.
    if (it != lists.end() && glIsList(it->second)) list = it->second;
  }
  if (list == 0) {
    list = glGenLists(1);
    if (list == 0) {
      DrawBox(width, height, depth);
      return;
    }
    // GL_COMPILE only records, so the glCallList at the end draws a new list just as it does a
    // cached one.
    glNewList(list, GL_COMPILE);
    DrawBox(width, height, depth);
    glEndList();
    std::lock_guard<std::mutex> guard(lock);
    lists[key] = list;
  }
  glCallList(list);
}
