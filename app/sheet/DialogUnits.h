// Converts dialog-template coordinates to pixels with the base units of the dialog font, so a
// window laid out from a template looks the same at any font size.
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& dialogFont);
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    // Template rectangle (x, y, width, height in dialog units) in pixels.
    QRect ToPixels(int x, int y, int width, int height) const;
    // A window size in pixels fixed for the templates' usual font (base units 6 × 13),
    // grown or shrunk with this font so the template still fits.
    QSize ScaleFromReference(QSize size) const;

  private:
    int m_baseX;  // average character width of the font
    int m_baseY;  // character height of the font
};

// The font dialog templates are laid out with (8 points).
QFont DialogFont();
