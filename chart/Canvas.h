// A drawing surface of our own, so that the chart and the report pages can be drawn on a
// screen, a printer, a PDF file or a recorder in tests through the same calls. Coordinates
// are whole units of the caller's choice (chart pixels, report units) with y growing downwards.
#pragma once

#include <string>

#include "sheet/Colour.h"

struct CanvasPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

struct CanvasPen {
    COLORREF colour = kBlack;
    int width = 1;
    friend bool operator==(const CanvasPen&, const CanvasPen&) = default;
};

// A font asked for by face; when the face is not installed the fallback face is used.
// A positive height is the character cell's height (ascent and descent) in canvas units, a
// negative one the em height, which fixes the width of the text rather than its line height.
// The weight runs from 100 (thin) to 900 (black), 400 being normal.
struct CanvasFont {
    std::wstring face;
    std::wstring fallbackFace;
    int height = 0;
    int weight = 400;
    friend bool operator==(const CanvasFont&, const CanvasFont&) = default;
};

enum class TextBackground { Opaque, Transparent };

// Starting state of every canvas: the black one-unit pen, no fill, black text on an opaque
// white background, the surface's default font.
class Canvas {
  public:
    virtual ~Canvas() = default;

    virtual void SelectPen(const CanvasPen& pen) = 0;
    // Solid fill for rectangles until the next selection or ClearBrush.
    virtual void SelectBrush(COLORREF colour) = 0;
    virtual void ClearBrush() = 0;
    virtual void SelectFont(const CanvasFont& font) = 0;
    virtual void SetTextColour(COLORREF colour) = 0;
    virtual void SetTextBackground(TextBackground background) = 0;

    virtual void DrawLine(CanvasPoint from, CanvasPoint to) = 0;
    // Outlined with the pen and filled with the brush; the corners may come in any order.
    virtual void DrawRectangle(CanvasPoint corner, CanvasPoint oppositeCorner) = 0;
    virtual void DrawRoundRect(CanvasPoint topLeft, CanvasPoint bottomRight, int cornerWidth,
                               int cornerHeight) = 0;
    // The text's top-left corner is placed at the point.
    virtual void DrawText(CanvasPoint topLeft, const std::wstring& text) = 0;
};
