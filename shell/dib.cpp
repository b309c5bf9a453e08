/*
 * Builds, reads, writes and draws bitmaps whose header and colour table share one heap block, with
 * the pixel rows held apart from it. A bitmap starts either as a bare header from the sized
 * constructor, which needs CreateBitsSection before it has pixels, or whole from ReadBmp, which
 * checks the header before it takes the bits. Width, height and depth are decoded from the header
 * bytes on each call, so DrawTo, CopyTopDownFrame and WriteBmp rely on that block agreeing with
 * bits_ and image_size_. Release clears them together.
 */
#include "shell/dib.h"

#include <QFile>
#include <QIODevice>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

#include "controller/display/lcd_palette.h"
#include "platform/archive/archive.h"
#include "platform/ui/ui_message.h"

namespace {

constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint16_t kBmType = 0x4D42;  // "BM"
// Offsets of the information header's fields.
constexpr int kFieldSize = 0;
constexpr int kFieldWidth = 4;
constexpr int kFieldHeight = 8;
constexpr int kFieldPlanesBits = 12;  // planes (low word), bit count (high word)
constexpr int kFieldCompression = 16;
constexpr int kFieldImageSize = 20;
constexpr int kFieldColoursUsed = 32;
constexpr int kFieldColoursImportant = 36;

// Bounds of what a file may ask for; beyond them it is refused as unreadable.
constexpr uint32_t kMaxHeaderBlock = 64 * 1024;
constexpr int64_t kMaxSide = 32767;
// This bound also keeps an accepted size, at most 268,435,456 bytes, within the 32-bit
// image_size_.
constexpr uint64_t kMaxImageBytes = 256u * 1024 * 1024;

const char* kReadError = "Read error";
const char* kWriteError = "write error";

// Assembles the value low byte first, so the host's byte order and the pointer's alignment do not
// matter. The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as a
// signed int, would not fit.
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool valid_bit_count(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

int colours_for(uint32_t bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// The image format whose rows are laid out exactly as the bitmap's.
QImage::Format format_for(int bits) {
  // Four bits fall to Format_Invalid: CreateBitsSection refuses that depth and DrawTo widens such
  // rows itself.
  switch (bits) {
    case 1: return QImage::Format_Mono;
    case 8: return QImage::Format_Indexed8;
    case 16: return QImage::Format_RGB555;
    case 24: return QImage::Format_BGR888;
    case 32: return QImage::Format_RGB32;
    default: return QImage::Format_Invalid;
  }
}

// A short read counts as failure, so a truncated file never passes for a filled buffer.
bool read_exact(QIODevice& file, void* data, qint64 size) {
  return file.read(static_cast<char*>(data), size) == size;
}

bool write_exact(QIODevice& file, const void* data, qint64 size) {
  return file.write(static_cast<const char*>(data), size) == size;
}

}  // namespace

CDib::CDib() = default;

// Lays out the 40 header bytes plus 4 per colour, so 8 bits per pixel gives 40 + 1024 = 1064
// bytes. The fields must be set before CountColours and RowBytes run, since both read them back
// from the block. The header's image size field stays 0, which ReadBmp takes as "work it out from
// the rows".
CDib::CDib(int width, int height, int bit_count) {
  const int colours = colours_for(static_cast<uint32_t>(bit_count));
  header_bytes_ = kInfoHeaderBytes + 4u * static_cast<uint32_t>(colours);
  header_ = std::make_unique<uint8_t[]>(header_bytes_);
  std::memset(header_.get(), 0, kInfoHeaderBytes);
  SetHeaderField(kFieldSize, kInfoHeaderBytes);
  SetHeaderField(kFieldWidth, static_cast<uint32_t>(width));
  SetHeaderField(kFieldHeight, static_cast<uint32_t>(height));
  SetHeaderField(kFieldPlanesBits, 1u | static_cast<uint32_t>(bit_count) << 16);
  SetHeaderField(kFieldColoursUsed, static_cast<uint32_t>(colours));
  SetHeaderField(kFieldColoursImportant, static_cast<uint32_t>(colours));
  colour_table_ = header_.get() + kInfoHeaderBytes;
  colour_count_ = CountColours();
  std::memset(colour_table_, 0x7F, 4u * static_cast<uint32_t>(colour_count_));
  image_size_ = RowBytes() * static_cast<uint32_t>(height);
}

CDib::~CDib() = default;

uint32_t CDib::HeaderField(int offset) const { return get32(header_.get() + offset); }
void CDib::SetHeaderField(int offset, uint32_t value) { put32(header_.get() + offset, value); }

int CDib::Width() const { return header_ ? static_cast<int32_t>(HeaderField(kFieldWidth)) : 0; }
int CDib::Height() const { return header_ ? static_cast<int32_t>(HeaderField(kFieldHeight)) : 0; }
int CDib::BitCount() const { return header_ ? static_cast<int>(HeaderField(kFieldPlanesBits) >> 16) : 0; }

// Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes of which 15 hold pixels.
uint32_t CDib::RowBytes() const {
  return (static_cast<uint32_t>(BitCount()) * static_cast<uint32_t>(Width()) + 31) / 32 * 4;
}

int CDib::CountColours() const {
  if (!header_) return 0;
  const uint32_t used = HeaderField(kFieldColoursUsed);
  // The field is returned without a bound here; ReadBmp checks it against the header block before
  // relying on this count.
  if (used != 0) return static_cast<int>(used);
  return colours_for(static_cast<uint32_t>(BitCount()));
}

// Gives the bitmap fresh pixel memory inside a QImage. Earlier pixels are not carried over, and
// the new ones are undefined until something is drawn or copied in. The painter argument is not
// used.
bool CDib::CreateBitsSection(QPainter*) {
  if (!header_) return false;
  const QImage::Format format = format_for(BitCount());
  if (format == QImage::Format_Invalid || Width() <= 0 || Height() <= 0) return false;
  QImage section(Width(), Height(), format);
  if (section.isNull() || static_cast<uint32_t>(section.sizeInBytes()) < image_size_) return false;
  // The old bits are let go only after the new image has passed its checks, so a false return
  // leaves the bitmap as it was. bits_ points into section_ and is valid only as long as section_
  // keeps that memory.
  section_ = section;
  owned_bits_.reset();
  bits_ = section_.bits();
  return true;
}

// The palette gets 256 entries whatever the depth, while the colour table is written only up to
// colour_count_, as writing further would run past the header block.
void CDib::SetRgb332Palette() {
  palette_.clear();
  for (int i = 0; i < 256; ++i) {
    const LcdRgb c = lcd_palette_rgb(static_cast<u8>(i));
    palette_.append(qRgb(c.r, c.g, c.b));
    if (i < colour_count_) {
      uint8_t* e = colour_table_ + 4 * i;
      e[0] = c.b;
      e[1] = c.g;
      e[2] = c.r;
      e[3] = 0;
    }
  }
}

void CDib::BuildPalette() {
  palette_.clear();
  for (int i = 0; i < colour_count_; ++i) {
    const uint8_t* e = colour_table_ + 4 * i;
    palette_.append(qRgb(e[2], e[1], e[0]));
  }
}

// Source rows are packed at w bytes while stored rows are padded, so the copy goes row by row.
// With w = 10 the stored stride is 12: for h = 4, frame row 0 lands at byte 36 and row 3 at byte
// 0. The padding is left untouched.
void CDib::CopyTopDownFrame(const uint8_t* frame) {
  if (bits_ == nullptr || BitCount() != 8) return;
  // The firmware may be drawing meanwhile; a torn frame is repainted 30 ms on.
  const int w = Width(), h = Height();
  const uint32_t row = RowBytes();
  for (int y = 0; y < h; ++y)
    std::memcpy(bits_ + static_cast<size_t>(h - 1 - y) * row, frame + static_cast<size_t>(y) * w,
                static_cast<size_t>(w));
}

// Wraps or widens the stored rows into a QImage, flips it and lets the painter scale it. A header
// without bits, or a null painter, still returns true with nothing drawn.
bool CDib::DrawTo(QPainter* dc, int x, int y, int width, int height) const {
  if (!header_) return false;
  if (bits_ == nullptr || dc == nullptr) return true;
  const int bits = BitCount();
  QImage view;
  if (bits == 4) {
    // No image format holds 4-bit rows: widen them to 8 bits.
    view = QImage(Width(), Height(), QImage::Format_Indexed8);
    const uint32_t row = RowBytes();
    for (int r = 0; r < Height(); ++r) {
      const uint8_t* s = bits_ + static_cast<size_t>(r) * row;
      uint8_t* d = view.scanLine(r);
      // The left pixel of a pair sits in the high half of the byte: 0x5A gives 5 for the even
      // column and 10 for the odd one.
      for (int c = 0; c < Width(); ++c) d[c] = (c & 1) ? (s[c / 2] & 0x0F) : (s[c / 2] >> 4);
    }
  } else {
    // A view of the bits themselves, whoever owns them.
    view = QImage(bits_, Width(), Height(), static_cast<qsizetype>(RowBytes()), format_for(bits));
  }
  if (bits <= 8) {
    // The colour table as it stands, padded so that every pixel value has a colour.
    QList<QRgb> table;
    for (int i = 0; i < colour_count_ && i < 256; ++i) {
      const uint8_t* e = colour_table_ + 4 * i;
      table.append(qRgb(e[2], e[1], e[0]));
    }
    while (table.size() < (1 << bits)) table.append(qRgb(0, 0, 0));
    view.setColorTable(table);
  }
  // Rows are stored bottom first.
  const QImage upright = view.mirrored(false, true);
  dc->save();
  // Nearest-pixel scaling keeps the bitmap's own colours instead of blending neighbours, and
  // source mode replaces what is underneath. Save and restore keep both settings from leaking into
  // the caller's painter.
  dc->setRenderHint(QPainter::SmoothPixmapTransform, false);
  dc->setCompositionMode(QPainter::CompositionMode_Source);
  dc->drawImage(QRect(x, y, width, height), upright);
  dc->restore();
  return true;
}

// Checks the file in the order it arrives: file header, header block, then the limits on size,
// depth and colours, and only then the pixels. Each refusal goes through fail, which empties the
// bitmap again, so no half-read state survives.
bool CDib::ReadBmp(QIODevice& file) {
  Release();
  auto fail = [this] {
    Release();
    UiMessageBox(kReadError);
    return false;
  };

  uint8_t file_header[kFileHeaderBytes];
  if (!read_exact(file, file_header, kFileHeaderBytes)) return fail();
  if ((file_header[0] | file_header[1] << 8) != kBmType) return fail();
  const uint32_t offset = get32(file_header + 10);
  // The lower bound of 54 is tested first, so the unsigned subtraction cannot wrap and the block
  // always holds the 40 bytes that HeaderField reads.
  if (offset < kFileHeaderBytes + kInfoHeaderBytes || offset - kFileHeaderBytes > kMaxHeaderBlock) return fail();

  header_bytes_ = offset - kFileHeaderBytes;
  header_ = std::make_unique<uint8_t[]>(header_bytes_);
  if (!read_exact(file, header_.get(), header_bytes_)) return fail();
  if (HeaderField(kFieldSize) != kInfoHeaderBytes) return fail();
  colour_table_ = header_.get() + kInfoHeaderBytes;

  // Only what can be drawn without reading past the block or the bits.
  const int64_t width = static_cast<int32_t>(HeaderField(kFieldWidth));
  // Read as signed, so a negative height, which marks a top-down bitmap, is refused along with
  // zero.
  const int64_t height = static_cast<int32_t>(HeaderField(kFieldHeight));
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return fail();
  if (!valid_bit_count(static_cast<uint32_t>(BitCount())) || HeaderField(kFieldCompression) != 0) return fail();
  const uint32_t used = HeaderField(kFieldColoursUsed);
  // Tested before CountColours turns the field into an int, where a huge value could become
  // negative.
  if (used > (header_bytes_ - kInfoHeaderBytes) / 4) return fail();
  colour_count_ = CountColours();
  // Catches a colours-used field of 0, where the depth decides the count: 8 bits needs 256
  // entries, so a block under 1064 bytes is refused.
  if (kInfoHeaderBytes + 4ull * static_cast<uint64_t>(colour_count_) > header_bytes_) return fail();

  // Multiplied in 64 bits, because the largest allowed sides at 32 bits per pixel come to about 4
  // GB.
  const uint64_t needed = static_cast<uint64_t>(RowBytes()) * static_cast<uint64_t>(height);
  const uint64_t stated = HeaderField(kFieldImageSize);
  const uint64_t size = stated != 0 ? stated : needed;
  // A stated size may exceed what the rows need, and the surplus bytes are then kept and written
  // back. A smaller one is refused, since drawing would read past the buffer.
  if (size < needed || size > kMaxImageBytes) return fail();
  image_size_ = static_cast<uint32_t>(size);

  BuildPalette();
  // The header's size is only a claim: nothing of that size is allocated
  // before the file has shown it holds the bytes.
  if (!file.isSequential()) {
    if (file.size() - file.pos() < static_cast<qint64>(image_size_)) return fail();
    owned_bits_ = std::make_unique_for_overwrite<uint8_t[]>(image_size_);
    if (!read_exact(file, owned_bits_.get(), image_size_)) return fail();
  } else {
    // A stream tells no size: the bits are taken in chunks, and the buffer
    // grows with what has arrived.
    std::vector<uint8_t> got;
    constexpr uint32_t kChunk = 1u << 20;
    while (got.size() < image_size_) {
      const size_t at = got.size();
      const size_t n = std::min<size_t>(kChunk, image_size_ - at);
      got.resize(at + n);
      if (!read_exact(file, got.data() + at, static_cast<qint64>(n))) return fail();
    }
    owned_bits_ = std::make_unique_for_overwrite<uint8_t[]>(image_size_);
    std::memcpy(owned_bits_.get(), got.data(), image_size_);
  }
  bits_ = owned_bits_.get();
  return true;
}

// Writes the header block only as far as the colour table reaches, so any gap the source file had
// before its pixels is dropped.
bool CDib::WriteBmp(QIODevice& file) const {
  auto fail = [] {
    UiMessageBox(kWriteError);
    return false;
  };
  if (!header_ || bits_ == nullptr) return fail();
  const uint32_t table_bytes = 4u * static_cast<uint32_t>(colour_count_);
  uint8_t file_header[kFileHeaderBytes] = {'B', 'M'};  // file size and reserved words stay 0
  // The pixel offset follows from what is written: 14 + 40 + 1024 = 1078 for 256 colours, 54 for
  // none.
  put32(file_header + 10, kFileHeaderBytes + kInfoHeaderBytes + table_bytes);
  if (!write_exact(file, file_header, kFileHeaderBytes)) return fail();
  if (!write_exact(file, header_.get(), kInfoHeaderBytes + table_bytes)) return fail();
  if (!write_exact(file, bits_, image_size_)) return fail();
  return true;
}

// bits_ and colour_table_ point into memory owned by other members, so they are cleared along with
// their owners.
void CDib::Release() {
  header_.reset();
  header_bytes_ = 0;
  colour_table_ = nullptr;
  colour_count_ = 0;
  bits_ = nullptr;
  owned_bits_.reset();
  image_size_ = 0;
  section_ = QImage();
  palette_.clear();
}

void CDib::Serialize(CArchive& ar) {
  ar.Flush();
  std::FILE* stream = ar.GetFile();
  if (stream == nullptr) return;
  // Unbuffered, so that the stream stands right after the bitmap.
  QFile file;
  const QIODevice::OpenMode mode = (ar.IsStoring() ? QIODevice::WriteOnly : QIODevice::ReadOnly) | QIODevice::Unbuffered;
  // DontCloseHandle leaves the stream open for the archive, which goes on using it after
  // file.close().
  if (!file.open(stream, mode, QFileDevice::DontCloseHandle)) return;
  if (ar.IsStoring())
    WriteBmp(file);
  else
    ReadBmp(file);
  file.close();
}
