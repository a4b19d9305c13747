/*
 * Places the band chart over its sheet and paints it, on screen or into a scratch image, through
 * one shared routine that shifts the origin back to the control's corner.
 */
#include "app/chart/CDraw.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "chart/BandChart.h"
#include "report/qt/QPainterCanvas.h"

CDraw::CDraw(QWidget* parent, QPoint controlTopLeft, const BandSummary& summary)
    : QWidget(parent), m_summary(summary) {
    const int left = controlTopLeft.x() - kLeftReach;
    const int top = controlTopLeft.y();
    setGeometry(left, top, std::max(kWidth, parent->width() - left),
                std::max(kHeight, parent->height() - top));
    // The widget covers neighbouring controls, so clicks must pass through to them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

namespace {

void PaintChart(QPaintDevice& device, const BandSummary& summary) {
    QPainter painter(&device);
    painter.translate(CDraw::kLeftReach, 0);
    QPainterCanvas canvas(painter);
    DrawBandChart(canvas, summary);
}

}  // namespace

void CDraw::paintEvent(QPaintEvent*) {
    if (palette().color(QPalette::Window).lightness() < 128) {
        // The temporary painter ends with this statement; PaintChart opens its own, and a widget
        // takes only one at a time.
        QPainter(this).fillRect(kDarkLookPanel, Qt::white);
    }
    PaintChart(*this, m_summary);
}

void PrepareChartFonts() {
    QImage scratch(CDraw::kWidth, CDraw::kHeight, QImage::Format_ARGB32_Premultiplied);
    PaintChart(scratch, BandSummary{});
}
