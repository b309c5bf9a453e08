// CDib: a device-independent bitmap held in memory, in the Windows BMP layout
// (40-byte information header, colour table of blue, green, red, 0 entries,
// pixel rows bottom row first, each padded to 4 bytes), drawn through Qt.
#pragma once

#include <QList>
#include <QRgb>
#include <QImage>
#include <cstdint>
#include <memory>

class CArchive;
class QIODevice;
class QPainter;

class CDib {
 public:
  // An empty bitmap (no header, no bits).
  CDib();
  // Header and colour table for width x height at bit_count bits per pixel
  // (1, 4, 8, 16, 24 or 32); the colour table is filled with 0x7F bytes and
  // there are no bits yet.
  CDib(int width, int height, int bit_count);
  ~CDib();
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;

  // Bits owned by an image the painter can draw directly. False without a
  // header, or for 4 bits per pixel, which no image format holds.
  bool CreateBitsSection(QPainter* dc = nullptr);
  // The fixed RGB 3-3-2 palette of the controller's screen, into the colour
  // table (as far as it reaches) and the palette.
  void SetRgb332Palette();
  // An 8-bit frame of Width() x Height() bytes, row 0 at the top, into the
  // bottom-up bits so that the picture stands upright.
  void CopyTopDownFrame(const uint8_t* frame);
  // Stretches the whole bitmap to (x, y, width, height). False without a
  // header.
  bool DrawTo(QPainter* dc, int x, int y, int width, int height) const;

  // The BMP file form. Reading releases what is held first; a file that is not
  // "BM", whose information header is not 40 bytes, or that cannot be drawn
  // or read whole shows "Read error", leaves the bitmap empty and returns
  // false. Writing shows "write error" and returns false when the bitmap is
  // incomplete or the file cannot be written.
  bool ReadBmp(QIODevice& file);
  bool WriteBmp(QIODevice& file) const;
  // The BMP form through an archive's file: the archive is flushed, then the
  // file is read or written from its current position. Nothing for an
  // archive without a file.
  void Serialize(CArchive& ar);

  // Frees the header, the bits, the palette and the section.
  void Release();

  // The header's colours-used field when not 0, else 2, 16 or 256 for 1, 4 or
  // 8 bits per pixel and 0 above; 0 without a header.
  int CountColours() const;

  bool HasHeader() const { return header_ != nullptr; }
  int Width() const;
  int Height() const;
  int BitCount() const;
  int ColourCount() const { return colour_count_; }
  uint32_t ImageSize() const { return image_size_; }
  const uint8_t* Bits() const { return bits_; }
  const uint8_t* ColourTable() const { return colour_table_; }
  const QList<QRgb>& Palette() const { return palette_; }
  bool HasSection() const { return !section_.isNull(); }

 private:
  uint32_t HeaderField(int offset) const;
  void SetHeaderField(int offset, uint32_t value);
  uint32_t RowBytes() const;
  void BuildPalette();

  std::unique_ptr<uint8_t[]> header_;   // information header + colour table
  uint32_t header_bytes_ = 0;           // size of that block
  uint8_t* colour_table_ = nullptr;     // inside header_, behind the 40 bytes
  int colour_count_ = 0;
  uint8_t* bits_ = nullptr;             // section_'s memory or owned_bits_
  std::unique_ptr<uint8_t[]> owned_bits_;
  uint32_t image_size_ = 0;             // bytes of the bits
  QImage section_;                      // owns the bits when made by CreateBitsSection
  QList<QRgb> palette_;                 // built from the colour table
};
