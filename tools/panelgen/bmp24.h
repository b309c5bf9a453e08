// Uncompressed 24-bit BMP files with the 40-byte information header, the form
// the shell's panel pictures and the tool dialog's pictures take.
#pragma once

#include <QImage>
#include <QString>

// Writes img (any format; alpha is dropped) through QImage::save: bottom row
// first, rows padded to four bytes, 72 dpi. The file is replaced only once
// written whole; false when it cannot be.
bool bmp24_write(const QString& path, const QImage& img);
