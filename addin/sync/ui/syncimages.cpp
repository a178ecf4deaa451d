#include "addin/sync/ui/syncimages.h"

#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kSide = 16;

// A picture drawn by `draw` on a clear 16 x 16 square.
template <class Draw>
QIcon Drawn(Draw draw) {
  QPixmap p(kSide, kSide);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  draw(g);
  g.end();
  return QIcon(p);
}

// An arrow pointing up (to the service) or down (into Outlook).
QIcon Arrow(bool up, QColor colour) {
  return Drawn([&](QPainter& g) {
    g.setPen(Qt::NoPen);
    g.setBrush(colour);
    const qreal tip = up ? 2 : 14, base = up ? 8 : 8, tail = up ? 14 : 2;
    g.drawPolygon(QPolygonF({QPointF(8, tip), QPointF(14, base), QPointF(10, base), QPointF(10, tail),
                             QPointF(6, tail), QPointF(6, base), QPointF(2, base)}));
  });
}

}  // namespace

std::vector<QIcon> SyncActionImages() {
  return {
      Arrow(true, QColor(0x1a, 0x73, 0xe8)),   // push: update Attestra
      Arrow(false, QColor(0x1e, 0x8e, 0x3e)),  // pull: update Outlook
      Drawn([](QPainter& g) {                  // nothing to do
        g.setPen(QPen(QColor(0x9a, 0xa0, 0xa6), 2.5, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(4, 8), QPointF(12, 8));
      }),
      Drawn([](QPainter& g) {  // done
        g.setPen(QPen(QColor(0x1e, 0x8e, 0x3e), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        g.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
      }),
      Drawn([](QPainter& g) {  // not yet decided
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0x9a, 0xa0, 0xa6));
        for (qreal x : {4.0, 8.0, 12.0}) g.drawEllipse(QPointF(x, 8), 1.5, 1.5);
      }),
      Drawn([](QPainter& g) {  // failed
        g.setPen(QPen(QColor(0xd9, 0x30, 0x25), 2.5, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(4, 4), QPointF(12, 12));
        g.drawLine(QPointF(12, 4), QPointF(4, 12));
      }),
  };
}
