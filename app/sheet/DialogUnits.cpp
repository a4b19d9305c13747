/*
 * Measures a font once, when a DialogUnits is built from it, and scales template coordinates by
 * the result in whole numbers.
 */
#include "app/sheet/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>

namespace {

// The average width is taken over the 52 letters and rounded, the usual definition.
int AverageCharWidth(const QFontMetrics& metrics) {
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (metrics.horizontalAdvance(letters) + 26) / 52;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& dialogFont) {
    const QFontMetrics metrics(dialogFont);
    m_baseX = AverageCharWidth(metrics);
    m_baseY = metrics.height();
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
    // Both edges are converted and the size is their difference, so neighbours meet without a gap.
    // At a base width of 6, x 0 with width 1 covers pixel 0, and x 1 with width 1 starts at pixel
    // 1 and is 2 wide.
    const int left = x * m_baseX / 4;
    const int top = y * m_baseY / 8;
    const int right = (x + width) * m_baseX / 4;
    const int bottom = (y + height) * m_baseY / 8;
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::ScaleFromReference(QSize size) const {
    constexpr int kReferenceBaseX = 6;
    constexpr int kReferenceBaseY = 13;
    return {size.width() * m_baseX / kReferenceBaseX, size.height() * m_baseY / kReferenceBaseY};
}

QFont DialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}
