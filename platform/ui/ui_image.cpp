/*
 * Loads pictures either through Qt's resource system, for paths that begin with a colon, or by
 * reading the file into memory under a size bound and decoding those bytes.
 */
#include "platform/ui/ui_image.h"

#include <QFile>
#include <string>

#include "platform/hostfile/host_file.h"

namespace {
// Far beyond any picture the program ships (the largest is under 1 MB).
constexpr std::size_t kMaxPictureBytes = 64u << 20;
}  // namespace

QImage UiLoadImage(const QString& path, const char* format) {
  if (path.startsWith(QLatin1Char(':'))) return QImage(path, format);
  std::string bytes;
  if (!host_read_file(QFile::encodeName(path).constData(), kMaxPictureBytes, bytes)) return QImage();
  // The bound of 64 MiB keeps the size well within int.
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), format);
}

QPixmap UiLoadPixmap(const QString& path, const char* format) {
  const QImage image = UiLoadImage(path, format);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}
