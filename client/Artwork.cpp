/*
 * Renders the SVG pictures of the resource ":/art" into pixmaps and multi-size icons. A missing or
 * invalid SVG gives a transparent picture rather than an error.
 */
#include "Artwork.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap ArtPixmap(const QString& AName, const QSize& ASize, qreal ADevicePixelRatio) {
  QSvgRenderer renderer(QStringLiteral(":/art/") + AName + QStringLiteral(".svg"));
  // A ratio of zero or less counts as 1; 16×16 at ratio 2 gives a 32×32 pixmap.
  const qreal ratio = ADevicePixelRatio > 0 ? ADevicePixelRatio : 1.0;
  QPixmap pixmap(ASize * ratio);
  pixmap.fill(Qt::transparent);
  if (renderer.isValid()) {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QIcon ArtIcon(const QString& AName) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 40, 48, 64, 96, 128, 256})
    icon.addPixmap(ArtPixmap(AName, QSize(size, size), 1.0));
  return icon;
}
