#include "app/ApplicationLook.h"

#include <QApplication>
#include <QStyle>

namespace {

// A palette built around one window colour, with text that stays readable on it.
QPalette TintedPalette(const QColor& window, const QColor& highlight) {
    QPalette palette = QApplication::style()->standardPalette();
    const bool dark = window.lightness() < 128;
    const QColor text = dark ? QColor(235, 235, 235) : QColor(Qt::black);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Text, dark ? text : QColor(Qt::black));
    palette.setColor(QPalette::Base, dark ? window.darker(130) : QColor(Qt::white));
    palette.setColor(QPalette::Highlight, highlight);
    return palette;
}

}  // namespace

QPalette LookPalette(int lookId) {
    switch (lookId) {
        case 206:  // Office XP
            return TintedPalette(QColor(236, 233, 216), QColor(49, 106, 197));
        case 208:  // Office 2003
        case 215:  // Office 2007, blue
            return TintedPalette(QColor(213, 228, 242), QColor(51, 153, 255));
        case 209:  // Visual Studio 2005
            return TintedPalette(QColor(238, 238, 242), QColor(51, 153, 255));
        case 216:  // Office 2007, black
            return TintedPalette(QColor(83, 83, 83), QColor(255, 189, 105));
        case 217:  // Office 2007, silver
            return TintedPalette(QColor(221, 224, 229), QColor(120, 140, 170));
        case 218:  // Office 2007, aqua
            return TintedPalette(QColor(208, 232, 232), QColor(60, 160, 170));
        default:
            return QApplication::style()->standardPalette();
    }
}

void ApplyLook(int lookId) { QApplication::setPalette(LookPalette(lookId)); }
