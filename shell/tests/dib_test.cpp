// The bitmap class: header and colour table, the screen palette, the top-down
// copy, drawing, and the BMP file form with its refusals.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/archive/archive.h"
#include "shell/dib.h"
#include "shell/tests/gui_test_util.h"
#include "tests/support/temp_dir.h"

// The largest array asked for while g_watch_arrays is set: a bitmap's bits
// are one array, so a refused file must never have asked for the stated size.
namespace {
// Raised only around the measured ReadBmp call, so arrays made by the test's own set-up and checks
// do not count.
std::atomic<bool> g_watch_arrays{false};
std::atomic<std::size_t> g_largest_array{0};
}  // namespace

// Replaces the array form of new for the whole test program. A std::vector with the default
// allocator asks plain operator new and is not seen here; new uint8_t[n] is.
void* operator new[](std::size_t n) {
  if (g_watch_arrays.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest_array.load();
    // A failed exchange loads the stored value into seen, so the loop ends either with n stored or
    // with a value at least as large already there.
    while (n > seen && !g_largest_array.compare_exchange_weak(seen, n)) {
    }
  }
  // malloc(0) may return null, which would look like a failure here, so a request for nothing
  // takes one byte.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Memory from the operator above comes from malloc, so both delete[] forms have to hand it to
// free.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Low byte first. The top byte is cast before its shift because as an int a value of 0x80 or more
// would be shifted into the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Low byte first at byte offset at; the four bytes must already exist in b, since nothing here
// checks the length.
void put32(QByteArray& b, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A valid 8-bit BMP of w x h in memory, pixel (x, y) = x + 3 y.
QByteArray small_bmp(int w = 5, int h = 3) {
  CDib dib(w, h, 8);
  dib.CreateBitsSection();
  dib.SetRgb332Palette();
  // The frame is packed, w bytes a row without padding, while the bitmap's rows are padded to 4
  // bytes: 5 pixels take 8.
  std::vector<uint8_t> frame(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(x + 3 * y);
  dib.CopyTopDownFrame(frame.data());
  QBuffer buf;
  buf.open(QIODevice::WriteOnly);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
  // return.
  EXPECT_TRUE(dib.WriteBmp(buf));
  return buf.data();
}

// QBuffer wants a byte array it may change, hence the copy. Copy and buffer are gone on return, so
// whatever a test checks afterwards has to be held by dib itself.
bool read_bytes(CDib& dib, const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buf(&copy);
  buf.open(QIODevice::ReadOnly);
  return dib.ReadBmp(buf);
}

}  // namespace

TEST(Dib, PaletteIsRgb332WithLowBitsFilled) {
  CDib dib(480, 234, 8);
  dib.SetRgb332Palette();
  struct Case {
    int index, r, g, b;
  };
  // An index is rrrgggbb. A part that is not zero keeps its bits at the top and has ones below:
  // 0x20 has red 001, giving 00111111 = 63; 0x02 has blue 10, giving 10111111 = 191. A zero part
  // stays 0, so index 0 is true black.
  const Case cases[] = {{0, 0, 0, 0},       {255, 255, 255, 255}, {0xE0, 255, 0, 0}, {0x1C, 0, 255, 0},
                        {0x03, 0, 0, 255},  {0x20, 63, 0, 0},     {0x01, 0, 0, 127}, {0x04, 0, 63, 0},
                        {0x02, 0, 0, 191},  {252, 255, 255, 0}};
  ASSERT_EQ(dib.Palette().size(), 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(dib.Palette()[c.index], qRgb(c.r, c.g, c.b));
    // The table has the file's byte order and Palette() has Qt's colours; both must tell the same
    // story for an index.
    const uint8_t* e = dib.ColourTable() + 4 * c.index;  // blue, green, red, 0
    EXPECT_EQ(e[0], c.b);
    EXPECT_EQ(e[1], c.g);
    EXPECT_EQ(e[2], c.r);
    EXPECT_EQ(e[3], 0);
  }
}

TEST(Dib, ConstructionMakesHeaderAndGreyTableWithoutBits) {
  CDib dib(480, 234, 8);
  EXPECT_EQ(dib.Width(), 480);
  EXPECT_EQ(dib.Height(), 234);
  EXPECT_EQ(dib.BitCount(), 8);
  EXPECT_EQ(dib.ColourCount(), 256);
  // The size is known from the header alone, before CreateBitsSection has made any bits.
  EXPECT_EQ(dib.ImageSize(), 480u * 234u);
  EXPECT_EQ(dib.Bits(), nullptr);
  // All four bytes of an entry are 0x7F, the fourth included, until a palette is set;
  // SetRgb332Palette makes that fourth byte 0.
  for (int i = 0; i < 4 * 256; ++i) ASSERT_EQ(dib.ColourTable()[i], 0x7F) << i;

  // Colour counts by bit count; rows padded to 4 bytes.
  EXPECT_EQ(CDib(3, 2, 1).ColourCount(), 2);
  EXPECT_EQ(CDib(3, 2, 4).ColourCount(), 16);
  EXPECT_EQ(CDib(3, 2, 24).ColourCount(), 0);
  // Three pixels of 24 bits are 9 bytes, padded to 12, for two rows.
  EXPECT_EQ(CDib(3, 2, 24).ImageSize(), 12u * 2u);
  // 33 pixels of one bit need 5 bytes, padded to 8. A width just past 32 shows that the rounding
  // goes up.
  EXPECT_EQ(CDib(33, 1, 1).ImageSize(), 8u);
}

TEST(Dib, TopDownFrameStandsUprightInBottomUpBits) {
  CDib dib(4, 3, 8);
  ASSERT_TRUE(dib.CreateBitsSection());
  // Four pixels of 8 bits fill a row exactly, so row offsets in the bits are plain multiples of 4
  // here.
  const uint8_t frame[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  dib.CopyTopDownFrame(frame);
  // Frame row 0 is the last row of the bits.
  EXPECT_EQ(std::memcmp(dib.Bits() + 2 * 4, frame, 4), 0);
  EXPECT_EQ(std::memcmp(dib.Bits() + 0 * 4, frame + 8, 4), 0);
}

TEST(Dib, DrawToPaintsThePictureUprightAndPixelExact) {
  // The same picture in a section of its own and read from a file.
  CDib in_section(5, 3, 8);
  ASSERT_TRUE(in_section.CreateBitsSection());
  in_section.SetRgb332Palette();
  uint8_t frame[15];
  // i % 5 is x and i / 5 is y, so this is the same x + 3 y picture that small_bmp makes, and one
  // set of expected pixels serves both bitmaps.
  for (int i = 0; i < 15; ++i) frame[i] = static_cast<uint8_t>(i % 5 + 3 * (i / 5));
  in_section.CopyTopDownFrame(frame);
  CDib from_file;
  ASSERT_TRUE(read_bytes(from_file, small_bmp(5, 3)));

  for (const CDib* dib : {&in_section, &from_file}) {
    SCOPED_TRACE(dib == &from_file ? "from file" : "in section");
    QImage out(5, 3, QImage::Format_RGB32);
    // The expected indices run from 0 to 10, none of them magenta, so a pixel that DrawTo leaves
    // out shows up as wrong.
    out.fill(Qt::magenta);
    QPainter p(&out);
    EXPECT_TRUE(dib->DrawTo(&p, 0, 0, 5, 3));
    p.end();
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(out.pixel(x, y), ScreenRgb(static_cast<u8>(x + 3 * y))) << x << "," << y;
  }
  // Without a header there is nothing to paint, and DrawTo reports that by returning false.
  CDib empty;
  QImage out(2, 2, QImage::Format_RGB32);
  QPainter p(&out);
  EXPECT_FALSE(empty.DrawTo(&p, 0, 0, 2, 2));
}

TEST(Dib, WritesTheBmpLayoutAndReadsItBack) {
  const QByteArray bytes = small_bmp(5, 3);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
  // File header, information header, 256 table entries of 4 bytes, and three rows of 5 pixels
  // padded to 8: 1102 bytes.
  ASSERT_EQ(bytes.size(), 14 + 40 + 1024 + 8 * 3);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  // The writer leaves this field zero, so the reader has to accept a zero file size; reading the
  // same bytes below depends on it.
  EXPECT_EQ(le32(b + 2), 0u);            // file size field
  EXPECT_EQ(le32(b + 6), 0u);            // reserved words
  EXPECT_EQ(le32(b + 10), 14u + 40u + 1024u);
  EXPECT_EQ(le32(b + 14), 40u);

  CDib dib;
  MessageCatcher messages;
  ASSERT_TRUE(read_bytes(dib, bytes));
  EXPECT_TRUE(MessageCatcher::Messages().isEmpty());
  EXPECT_EQ(dib.Width(), 5);
  EXPECT_EQ(dib.Height(), 3);
  EXPECT_EQ(dib.ColourCount(), 256);
  EXPECT_EQ(dib.ImageSize(), 24u);
  EXPECT_EQ(dib.Palette()[0xE0], qRgb(255, 0, 0));
  EXPECT_EQ(dib.Bits()[0], 6);           // bottom row first: pixel (0, 2)

  QBuffer again;
  again.open(QIODevice::WriteOnly);
  ASSERT_TRUE(dib.WriteBmp(again));
  // Byte for byte, so the padding at the row ends and the zero fields must survive the round trip
  // too.
  EXPECT_EQ(again.data(), bytes);
}

TEST(Dib, ReadsTheBezelPictureAsQtDoes) {
  // A relative path: the test has to run from the directory that holds pic.
  QFile file("pic/rl270e/crt.bmp");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  CDib dib;
  ASSERT_TRUE(dib.ReadBmp(file));
  EXPECT_EQ(dib.BitCount(), 24);
  EXPECT_EQ(dib.ColourCount(), 0);
  QImage mine(dib.Width(), dib.Height(), QImage::Format_RGB32);
  QPainter p(&mine);
  dib.DrawTo(&p, 0, 0, dib.Width(), dib.Height());
  p.end();
  // Qt's own loader is the reference. Both pictures are compared as RGB32, which holds 24-bit
  // colour without loss.
  EXPECT_EQ(mine, QImage("pic/rl270e/crt.bmp").convertToFormat(QImage::Format_RGB32));
}

TEST(Dib, RefusesFilesItCannotTakeWithReadError) {
  // Each damaged case below starts from this valid file and spoils one thing, so the refusal can
  // be put down to that one thing.
  const QByteArray good = small_bmp(5, 3);
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", QByteArray()});
  // The file header is 14 bytes; this stops one short.
  cases.push_back({"short file header", good.left(13)});
  {
    QByteArray b = good;
    b[1] = 'A';
    cases.push_back({"not BM", b});
  }
  for (uint32_t size : {12u, 56u, 108u, 124u}) {
    QByteArray b = good;
    // Offset 14 is where the information header begins, with its own size as the first field.
    put32(b, 14, size);
    cases.push_back({"header size not 40", b});
  }
  cases.push_back({"short header", good.left(14 + 30)});
  // The byte cut off is only padding of the last row, yet the file is refused: the full 24 bytes
  // must be there.
  cases.push_back({"short bits", good.left(good.size() - 1)});
  {
    QByteArray b = good;
    // The bits cannot begin before both headers end at 54; 34 lies inside the second one.
    put32(b, 10, 14 + 20);  // bits offset inside the information header
    cases.push_back({"offset too small", b});
  }
  {
    QByteArray b = good;
    // An 8-bit bitmap has room for 256 entries, so a count of 300 would run past the table.
    put32(b, 14 + 32, 300);  // more colours than the block holds
    cases.push_back({"colour count beyond the table", b});
  }
  {
    QByteArray b = good;
    put32(b, 14 + 8, static_cast<uint32_t>(-3));  // top-down rows
    cases.push_back({"negative height", b});
  }
  {
    QByteArray b = good;
    put32(b, 14 + 16, 1);  // run-length compressed
    cases.push_back({"compressed", b});
  }
  {
    QByteArray b = good;
    // Three rows of 8 bytes need 24; a stated size of 4 contradicts the width and height.
    put32(b, 14 + 20, 4);  // image size smaller than its rows
    cases.push_back({"image size too small", b});
  }
  {
    QByteArray b = good;
    // Writing the low byte is enough: the field has two bytes and the high one is already 0.
    b[14 + 14] = 7;  // bit count
    cases.push_back({"bit count", b});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageCatcher messages;
    CDib dib(8, 8, 8);  // whatever it held goes
    EXPECT_FALSE(read_bytes(dib, c.bytes));
    // Exactly one message for a refusal, whichever step found the fault.
    EXPECT_EQ(MessageCatcher::Messages(), QStringList{"Read error"});
    EXPECT_FALSE(dib.HasHeader());
    EXPECT_EQ(dib.Bits(), nullptr);
  }
}

// A stream: no size to ask, only bytes as they come.
class Stream : public QIODevice {
 public:
  explicit Stream(const QByteArray& bytes) : bytes_(bytes) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 n) override {
    // Hands out no more than what is left, so at the end n becomes 0 and the copy does nothing.
    n = std::min<qint64>(n, bytes_.size() - at_);
    std::memcpy(data, bytes_.constData() + at_, static_cast<size_t>(n));
    at_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 at_ = 0;
};

// A header may claim bits up to 256 MB: 59 bytes claiming 176 MB (the fuzz
// target's seed claimed_size.bmp) are refused before anything of the
// claimed size is allocated, from a file and from a stream alike; a stream
// that holds its bits still reads.
TEST(Dib, AClaimedImageSizeIsAllocatedOnlyOnceTheFileHoldsIt) {
  const QByteArray slow =
      QByteArray::fromBase64("Qk1iFgAAAAAAADYAAAAoAAAAKwAAACsAAAABABgAAAAAACwWAAsAABMAEwsAAAAAAAAB1P//NWD/lgA=");
  ASSERT_EQ(slow.size(), 59);
  QByteArray claimed = small_bmp(5, 3);
  // Claims 200 MB where 24 bytes follow. That is below the 256 MB limit, so the refusal has to
  // come from the missing bytes and not from the limit.
  put32(claimed, 14 + 20, 200u << 20);
  for (const QByteArray& bytes : {slow, claimed}) {
    for (bool stream : {false, true}) {
      SCOPED_TRACE(stream ? "stream" : "file");
      MessageCatcher messages;
      QByteArray copy = bytes;
      QBuffer file(&copy);
      file.open(QIODevice::ReadOnly);
      Stream piped(bytes);
      CDib dib;
      // Reset before the watch goes on, so each pass measures only its own read.
      g_largest_array = 0;
      g_watch_arrays = true;
      const bool read = stream ? dib.ReadBmp(piped) : dib.ReadBmp(file);
      g_watch_arrays = false;
      EXPECT_FALSE(read);
      EXPECT_EQ(MessageCatcher::Messages(), QStringList{"Read error"});
      // 2 MB leaves room for reading in modest pieces, yet is far below either claimed size.
      EXPECT_LT(g_largest_array.load(), std::size_t{2} << 20);
    }
  }
  MessageCatcher messages;
  Stream good(small_bmp(5, 3));
  CDib dib;
  ASSERT_TRUE(dib.ReadBmp(good));
  EXPECT_EQ(dib.Bits()[0], 6);  // bottom row first: pixel (0, 2)
  EXPECT_TRUE(MessageCatcher::Messages().isEmpty());
}

TEST(Dib, WriteFailuresSayWriteError) {
  MessageCatcher messages;
  // A header without bits: there is nothing to write although the size is known.
  CDib no_bits(4, 4, 8);
  QBuffer buf;
  buf.open(QIODevice::WriteOnly);
  EXPECT_FALSE(no_bits.WriteBmp(buf));

  CDib dib(4, 4, 8);
  dib.CreateBitsSection();
  // The bitmap is complete this time; the device refuses, because it is open for reading only.
  QBuffer read_only;
  read_only.open(QIODevice::ReadOnly);
  EXPECT_FALSE(dib.WriteBmp(read_only));
  // One message for each failed call, so neither failure is silent or reported twice.
  EXPECT_EQ(MessageCatcher::Messages(), (QStringList{"write error", "write error"}));
  EXPECT_TRUE(dib.HasHeader());  // unchanged
}

TEST(Dib, SerializeStoresAndLoadsTheBmpFormThroughTheArchivesFile) {
  CDib source;
  ASSERT_TRUE(read_bytes(source, small_bmp(5, 3)));
  TempDir dir;
  const std::string path = dir / "dib.bin";
  // Archive bytes before and after the bitmap stay in their places.
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    CArchive ar(f, CArchive::store);
    ar << static_cast<uint32_t>(0x11223344);
    source.Serialize(ar);
    ar << static_cast<uint32_t>(0x55667788);
    // The archive is finished before the file under it is closed; the test opened the file and
    // closes it itself.
    ar.Close();
    std::fclose(f);
  }
  CDib loaded;
  uint32_t before = 0, after = 0;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CArchive ar(f, CArchive::load);
    ar >> before;
    loaded.Serialize(ar);
    // Reads 0x55667788 only if loading took exactly the bytes that storing wrote; one byte more or
    // less would shift it.
    ar >> after;
    ar.Close();
    std::fclose(f);
  }
  EXPECT_EQ(before, 0x11223344u);
  EXPECT_EQ(after, 0x55667788u);
  ASSERT_TRUE(loaded.HasHeader());
  EXPECT_EQ(loaded.Width(), 5);
  EXPECT_EQ(loaded.Height(), 3);
  EXPECT_EQ(loaded.BitCount(), 8);
  // The 40-byte header lies directly in front of the colour table, so one comparison from 40 bytes
  // back covers both: 40 + 1024 bytes.
  EXPECT_EQ(std::memcmp(loaded.ColourTable() - 40, source.ColourTable() - 40, 40 + 4 * 256), 0);
  ASSERT_EQ(loaded.ImageSize(), source.ImageSize());
  EXPECT_EQ(std::memcmp(loaded.Bits(), source.Bits(), source.ImageSize()), 0);
}
