// Uncompressed 24-bit BMP files with the 40-byte information header, the form
// the shell's panel pictures take.
#pragma once

#include <QImage>
#include <QString>

// Writes img (any format; alpha is dropped) bottom row first, rows padded to
// four bytes. False when the file cannot be written whole.
bool bmp24_write(const QString& path, const QImage& img);
