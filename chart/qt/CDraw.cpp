/*
 * Places the widget kLeftReach left of the control and shifts the painter right by the same
 * amount, so chart x 0 meets the control's left edge.
 */
#include "chart/qt/CDraw.h"

#include <QPainter>

#include "chart/BandChart.h"
#include "report/qt/QPainterCanvas.h"

CDraw::CDraw(QWidget* parent, QPoint controlTopLeft) : QWidget(parent) {
    setGeometry(controlTopLeft.x() - kLeftReach, controlTopLeft.y(), kWidth, kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CDraw::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.translate(kLeftReach, 0);
    QPainterCanvas canvas(painter);
    DrawBandChart(canvas);
}
