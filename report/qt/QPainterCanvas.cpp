/*
 * Carries out the canvas calls on a QPainter that the caller owns and must keep alive as long as
 * this object. Pen, brush, font and background mode are stored in the painter itself. Only the
 * text colour is kept here, because Qt draws text with the pen; DrawText swaps it in and puts the
 * line pen back.
 */
#include "report/qt/QPainterCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace {

QColor ToQColor(COLORREF colour) { return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)); }

// The area a GDI-style rectangle covers: from the first corner up to, not including, the
// second, whichever way round the corners come.
QRect CoveredArea(CanvasPoint corner, CanvasPoint oppositeCorner) {
    const int left = std::min(corner.x, oppositeCorner.x);
    const int top = std::min(corner.y, oppositeCorner.y);
    const int right = std::max(corner.x, oppositeCorner.x);
    const int bottom = std::max(corner.y, oppositeCorner.y);
    // With a pen 1 wide, Qt's outline reaches one unit past the width and height, so one more is
    // taken off: corners at 10 and 20 give width 9 and cover 10 to 19. Equal corners would give
    // -1, hence the 0.
    return QRect(left, top, std::max(0, right - left - 1), std::max(0, bottom - top - 1));
}

}  // namespace

// Sets a known pen, brush and background whatever the painter held before. No font is set, so text
// drawn before SelectFont uses the painter's own.
QPainterCanvas::QPainterCanvas(QPainter& painter) : m_painter(painter), m_textColour(Qt::black) {
    SelectPen({});
    ClearBrush();
    m_painter.setBackground(QBrush(Qt::white));
    SetTextBackground(TextBackground::Opaque);
}

void QPainterCanvas::SelectPen(const CanvasPen& pen) {
    QPen qpen(ToQColor(pen.colour));
    qpen.setWidth(pen.width);
    // QPen's default square cap would carry wide lines past their end points.
    qpen.setCapStyle(Qt::FlatCap);
    qpen.setJoinStyle(Qt::MiterJoin);
    m_painter.setPen(qpen);
}

void QPainterCanvas::SelectBrush(COLORREF colour) { m_painter.setBrush(ToQColor(colour)); }

void QPainterCanvas::ClearBrush() { m_painter.setBrush(Qt::NoBrush); }

QFont QPainterCanvas::ToQFont(const CanvasFont& font) {
    QFont qfont;
    QStringList families{QString::fromStdWString(font.face)};
    if (!font.fallbackFace.empty()) families << QString::fromStdWString(font.fallbackFace);
    qfont.setFamilies(families);
    qfont.setWeight(static_cast<QFont::Weight>(font.weight));
    // A negative height names the em square, which is what a pixel size means in Qt: -14 becomes
    // 14.
    if (font.height < 0) {
        qfont.setPixelSize(-font.height);
        return qfont;
    }
    // A pixel size names the em square, which is smaller than the whole cell: shrink until
    // the cell fits the height the layout was made for.
    int pixelSize = std::max(1, font.height);
    qfont.setPixelSize(pixelSize);
    // Stops at 1 because QFont needs a pixel size above 0; a height of 0 starts there and skips
    // the loop.
    while (pixelSize > 1 && QFontMetrics(qfont).height() > font.height) {
        qfont.setPixelSize(--pixelSize);
    }
    return qfont;
}

void QPainterCanvas::SelectFont(const CanvasFont& font) { m_painter.setFont(ToQFont(font)); }

void QPainterCanvas::SetTextColour(COLORREF colour) { m_textColour = ToQColor(colour); }

void QPainterCanvas::SetTextBackground(TextBackground background) {
    m_painter.setBackgroundMode(background == TextBackground::Opaque ? Qt::OpaqueMode
                                                                     : Qt::TransparentMode);
}

void QPainterCanvas::DrawLine(CanvasPoint from, CanvasPoint to) {
    m_painter.drawLine(from.x, from.y, to.x, to.y);
}

void QPainterCanvas::DrawRectangle(CanvasPoint corner, CanvasPoint oppositeCorner) {
    m_painter.drawRect(CoveredArea(corner, oppositeCorner));
}

void QPainterCanvas::DrawRoundRect(CanvasPoint topLeft, CanvasPoint bottomRight, int cornerWidth,
                                   int cornerHeight) {
    // The corner is given as the ellipse's size; Qt wants its radii.
    m_painter.drawRoundedRect(CoveredArea(topLeft, bottomRight), cornerWidth / 2.0,
                              cornerHeight / 2.0);
}

void QPainterCanvas::DrawText(CanvasPoint topLeft, const std::wstring& text) {
    if (text.empty()) return;
    const QPen pen = m_painter.pen();
    m_painter.setPen(m_textColour);
    const QString qtext = QString::fromStdWString(text);
    const QRect bounds = m_painter.fontMetrics().boundingRect(qtext);
    // The box hangs down from topLeft, so y is the top of the character cell and not the baseline.
    // TextDontClip still shows glyph parts that reach outside it.
    const QRect box(topLeft.x, topLeft.y, bounds.width() + 1, m_painter.fontMetrics().height());
    m_painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
                       qtext);
    m_painter.setPen(pen);
}
