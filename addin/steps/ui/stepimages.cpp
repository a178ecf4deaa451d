/*
 * Paints the step images and a logo in code with QPainter, so no image files are needed. Each step
 * picture starts from Blank, a transparent 16 x 16 canvas, and is drawn with antialiasing.
 * StepImages wraps the pictures as icons in a fixed order that callers index by position.
 * LogoPixmap draws a 180 x 36 banner: a rounded square holding a nib, with the name set in bold
 * beside it.
 */
#include "addin/steps/ui/stepimages.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Every step picture is kSide pixels square, and the coordinates in the painters below assume this
// 16-pixel grid.
constexpr int kSide = 16;

QPixmap Blank() {
  QPixmap pixmap(kSide, kSide);
  // The fill is transparent so that only the strokes show on the list row; a new QPixmap's
  // contents are otherwise undefined.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QPixmap CheckMark() {
  QPixmap p = Blank();
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(0x1e, 0x8e, 0x3e), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
  return p;
}

QPixmap Arrow() {
  QPixmap p = Blank();
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(0x1a, 0x73, 0xe8));
  g.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(8, 6), QPointF(8, 2.5), QPointF(14, 8), QPointF(8, 13.5),
                           QPointF(8, 10), QPointF(2, 10)}));
  return p;
}

QPixmap Wrench() {
  QPixmap p = Blank();
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(0x5f, 0x63, 0x68), 2.5, Qt::SolidLine, Qt::RoundCap));
  g.drawLine(QPointF(4, 12), QPointF(10, 6));
  g.setPen(QPen(QColor(0x5f, 0x63, 0x68), 2));
  // Qt measures arc angles in sixteenths of a degree, hence the factor 16. The arc starts at 200
  // degrees and spans 270, which leaves a 90-degree opening.
  g.drawArc(QRectF(8, 2, 6, 6), 200 * 16, 270 * 16);
  return p;
}

QPixmap Lightning() {
  QPixmap p = Blank();
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(0xb0, 0x80, 0x00), 0.8));
  g.setBrush(QColor(0xf9, 0xc8, 0x0e));
  g.drawPolygon(QPolygonF({QPointF(9, 1), QPointF(3.5, 9), QPointF(7.5, 9), QPointF(6, 15), QPointF(12.5, 6.5),
                           QPointF(8.5, 6.5), QPointF(10.5, 1)}));
  return p;
}

QPixmap EmptyBox() {
  QPixmap p = Blank();
  QPainter g(&p);
  g.setPen(QPen(QColor(0x3c, 0x40, 0x43), 1.2));
  g.setBrush(Qt::white);
  g.drawRect(QRectF(2.5, 2.5, 11, 11));
  return p;
}

}  // namespace

QPixmap LogoPixmap() {
  QPixmap pixmap(180, 36);
  pixmap.fill(Qt::transparent);
  QPainter g(&pixmap);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(0x1b, 0x3a, 0x6b));
  g.drawRoundedRect(QRectF(0, 0, 36, 36), 6, 6);
  // A pen nib in the square.
  g.setBrush(Qt::white);
  g.drawPolygon(QPolygonF({QPointF(18, 6), QPointF(27, 20), QPointF(18, 30), QPointF(9, 20)}));
  g.setBrush(QColor(0x1b, 0x3a, 0x6b));
  g.drawEllipse(QPointF(18, 19), 2.2, 2.2);
  QFont font = g.font();
  font.setPixelSize(22);
  font.setBold(true);
  g.setFont(font);
  g.setPen(QColor(0x1b, 0x3a, 0x6b));
  g.drawText(QRectF(44, 0, 136, 36), Qt::AlignVCenter | Qt::AlignLeft, "Attestra");
  return pixmap;
}

std::vector<QIcon> StepImages() {
  // The position of each icon is its image index, so adding or reordering a picture shifts every
  // index after it.
  return {QIcon(CheckMark()), QIcon(Arrow()), QIcon(Wrench()), QIcon(Lightning()), QIcon(EmptyBox())};
}
