// The visual styles of "&View" > "&Application Look": each id gives the windows a palette.
#pragma once

#include <QPalette>

// The palette of a style id (205 … 219); the platform's own for the plain styles and for any
// id outside the range.
QPalette LookPalette(int lookId);

// Gives every window the style's palette.
void ApplyLook(int lookId);
