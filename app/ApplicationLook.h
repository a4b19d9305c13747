// The visual styles of "&View" > "&Application Look": each id is a Qt style with a palette of
// its own, and records whether the docking is switched to its smart mode.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

struct LookDescription {
    QString styleName;  // a QStyleFactory key; empty for the platform's native style
    QColor window;      // window, toolbar and menu background
    QColor button;
    QColor highlight;
    bool dark = false;          // light text on dark windows
    bool smartDocking = false;  // the look switches the docking to its smart mode
};

inline constexpr int kOffice2007BlueLook = 215;

// Whether the id is one of the four Office 2007 colours of the menu (215 … 218).
bool IsOffice2007Colour(int lookId);

// The look of a style id; 211 … 214 and ids outside 205 … 219 take the Office 2007 look in its
// current colour (the colour last chosen in this run, blue at first).
LookDescription DescribeLook(int lookId, int office2007Colour = kOffice2007BlueLook);

QPalette LookPalette(const LookDescription& look);

// Gives every window the look's style and palette and repaints the visible windows at once.
void ApplyLook(const LookDescription& look);
