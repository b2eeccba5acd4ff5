#include "app/Logo.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

// A music note over the teeth of a zip fastener on a blue tile: music that gets packed.
QPixmap MakeLogo(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);

  p.setPen(QPen(QColor(20, 50, 120), 1));
  p.setBrush(QColor(40, 100, 200));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);

  // Zip teeth down the right edge.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 190, 60));
  for (int i = 0; i < 6; ++i) {
    const double y = 4 + i * 4.2;
    p.drawRect(QRectF(i % 2 ? 24 : 22, y, 4, 2.4));
  }

  // The note: two heads joined by a beam.
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(4, 20, 7, 5.5));
  p.drawEllipse(QRectF(13, 17, 7, 5.5));
  p.drawRect(QRectF(9.2, 7, 1.8, 15.5));
  p.drawRect(QRectF(18.2, 4, 1.8, 15.5));
  QPainterPath beam;
  beam.moveTo(9.2, 7);
  beam.lineTo(20, 4);
  beam.lineTo(20, 7.5);
  beam.lineTo(9.2, 10.5);
  beam.closeSubpath();
  p.drawPath(beam);
  return pixmap;
}

QIcon MakeLogoIcon() {
  QIcon icon;
  icon.addPixmap(MakeLogo(16));
  icon.addPixmap(MakeLogo(32));
  return icon;
}

}  // namespace app
