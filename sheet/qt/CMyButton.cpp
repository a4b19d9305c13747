/*
 * Paints the swatch from its two colours and its caption; a new face colour schedules a repaint.
 */
#include "sheet/qt/CMyButton.h"

#include <QPainter>

#include "sheet/qt/QtColour.h"

CMyButton::CMyButton(QWidget* parent) : QAbstractButton(parent) {}

void CMyButton::SetFaceColour(COLORREF colour) {
    m_clrFace = colour;
    update();
}

void CMyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The outline reaches one pixel past the rectangle, so 40 × 20 shrinks to 39 × 19 to keep it
    // visible.
    const QRect item = rect().adjusted(0, 0, -1, -1);
    painter.setPen(Qt::black);
    painter.setBrush(ToQColor(m_clrFace));
    painter.drawRoundedRect(item, 2.5, 2.5);
    painter.setPen(ToQColor(m_clrText));
    painter.drawText(item, Qt::AlignCenter, text());
}
