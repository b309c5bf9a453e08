// Pictures the windows read from files. A file is read through the host-file
// layer (a regular file only: a link in its place is never followed, a pipe
// or device never waited on) and decoded from memory; a Qt resource
// (":/...") is Qt's own. A refused file gives a null picture, as a missing
// one does.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

// format: Qt's format name ("BMP"), or null to let Qt tell from the bytes.
QImage UiLoadImage(const QString& path, const char* format = nullptr);
QPixmap UiLoadPixmap(const QString& path, const char* format = nullptr);
