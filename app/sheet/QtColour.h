/*
 * Converts between the sheet's COLORREF values and Qt's QColor; any alpha is dropped.
 */
#pragma once

#include <QColor>

#include "sheet/Colour.h"

inline QColor ToQColor(COLORREF colour) {
    return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

inline COLORREF FromQColor(const QColor& colour) {
    return MakeColour(colour.red(), colour.green(), colour.blue());
}
