// Fuzz target of the shell's BMP reader (CDib::ReadBmp): any bytes as the
// file. A refused file shows "Read error" once and leaves the bitmap empty; an
// accepted one shows nothing, has a drawable size and all the bits its rows
// need, draws, and reads back the same after a write.
#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/ui_message.h"
#include "shell/dib.h"

namespace {

int s_messages;
QString s_last_message;

// Installed as the message hook, it lets the test count the messages one input causes and compare
// the last text.
void count_message(const QString& text, const QString&, UiIcon) {
  ++s_messages;
  s_last_message = text;
}

// Aborting makes the fuzzer treat a broken rule as a crash and keep the input that caused it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bitmap fault: %s\n", what);
  std::abort();
}

// The bytes are taken by value because QBuffer works on a QByteArray it does not own, which must
// outlive the read. QBuffer is not sequential, so ReadBmp takes its size-checking branch here and
// not the chunked one.
bool read(CDib& dib, QByteArray bytes) {
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  return dib.ReadBmp(buf);
}

// Computes the padded row length apart from CDib and in 64 bits, so the check does not lean on the
// code under test.
uint64_t row_bytes(const CDib& dib) {
  return (static_cast<uint64_t>(dib.BitCount()) * static_cast<uint64_t>(dib.Width()) + 31) / 32 * 4;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps references to argc and argv for its whole life, so they are static, and
  // the application is never deleted.
  static int argc = 1;
  static char name[] = "shell_dib_fuzz";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
  UiSetMessageHook(count_message);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CDib dib;
  // The counter outlives each input and has to start from 0 for the checks below.
  s_messages = 0;
  const bool ok = read(dib, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (!ok) {
    if (s_messages != 1 || s_last_message != "Read error") fail("a refused file did not show \"Read error\" once");
    if (dib.HasHeader() || dib.Bits() != nullptr || dib.ImageSize() != 0) fail("a refused file left a bitmap");
    return 0;
  }
  if (s_messages != 0) fail("an accepted file showed a message");
  if (dib.Width() <= 0 || dib.Height() <= 0 || dib.Width() > 32767 || dib.Height() > 32767)
    fail("an accepted bitmap has no drawable size");
  if (dib.Bits() == nullptr || dib.ImageSize() < row_bytes(dib) * static_cast<uint64_t>(dib.Height()))
    fail("an accepted bitmap lacks bits its rows need");

  QImage target(24, 16, QImage::Format_RGB32);
  target.fill(Qt::black);
  {
    // The picture covers columns 2 to 21 and rows 1 to 14 of a 24 x 16 target, so it is scaled and
    // leaves a margin on each side. The block ends the painter before target goes away.
    QPainter painter(&target);
    if (!dib.DrawTo(&painter, 2, 1, 20, 14)) fail("an accepted bitmap does not draw");
  }

  QBuffer out;
  out.open(QIODevice::WriteOnly);
  if (!dib.WriteBmp(out)) fail("an accepted bitmap does not write");
  CDib again;
  if (!read(again, out.data())) fail("a written bitmap does not read back");
  // Sizes match even when the header states 0, as the reader then derives the size from the rows
  // both times.
  if (again.Width() != dib.Width() || again.Height() != dib.Height() || again.BitCount() != dib.BitCount() ||
      again.ImageSize() != dib.ImageSize() || again.ColourCount() != dib.ColourCount() ||
      std::memcmp(again.Bits(), dib.Bits(), dib.ImageSize()) != 0 ||
      std::memcmp(again.ColourTable(), dib.ColourTable(), 4u * static_cast<uint32_t>(dib.ColourCount())) != 0)
    fail("a written bitmap reads back different");
  return 0;
}
