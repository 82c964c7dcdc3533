/*
 * Loads the embedded icon resource and returns it as a 32×32 RGBA window icon, or nullopt when the
 * resource cannot be read.
 */
#include <QImage>

#include "core/window_icon.h"

namespace vorlix {

namespace {
// X11 desktops have no system-wide large-icon metric; 32 is their usual size.
constexpr int kLargeIconSize = 32;
}  // namespace

std::optional<WindowIcon> default_window_icon() {
  const QImage source(QStringLiteral(":/vorlix/icon.png"));
  if (source.isNull()) return std::nullopt;
  // Ignoring the aspect ratio forces exactly 32×32, so a non-square source is stretched.
  const QImage image =
      source.scaled(kLargeIconSize, kLargeIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_RGBA8888);
  WindowIcon icon;
  icon.width = static_cast<std::uint32_t>(image.width());
  icon.height = static_cast<std::uint32_t>(image.height());
  icon.rgba.reserve(std::size_t{icon.width} * icon.height * 4);
  // Rows are copied one at a time because a QImage scan line may be padded past width*4 bytes.
  // Only width*4 bytes, 128 for 32 pixels, are taken from each row.
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = image.constScanLine(y);
    icon.rgba.insert(icon.rgba.end(), row, row + std::size_t{icon.width} * 4);
  }
  return icon;
}

}  // namespace vorlix
