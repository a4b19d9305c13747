// The canvas over a QPainter, so that the chart and the report pages reach screens, printers
// and PDF files. Fonts are given a pixel size in the painter's logical units: a point size
// would be computed against the device's resolution and come out far too large on a painter
// scaled to report units.
#pragma once

#include <QPainter>

#include "chart/Canvas.h"

class QPainterCanvas : public Canvas {
  public:
    // Puts the painter into the canvas's starting state.
    explicit QPainterCanvas(QPainter& painter);

    void SelectPen(const CanvasPen& pen) override;
    void SelectBrush(COLORREF colour) override;
    void ClearBrush() override;
    void SelectFont(const CanvasFont& font) override;
    void SetTextColour(COLORREF colour) override;
    void SetTextBackground(TextBackground background) override;

    void DrawLine(CanvasPoint from, CanvasPoint to) override;
    void DrawRectangle(CanvasPoint corner, CanvasPoint oppositeCorner) override;
    void DrawRoundRect(CanvasPoint topLeft, CanvasPoint bottomRight, int cornerWidth,
                       int cornerHeight) override;
    void DrawText(CanvasPoint topLeft, const std::wstring& text) override;

    static QFont ToQFont(const CanvasFont& font);

  private:
    QPainter& m_painter;
    QColor m_textColour;
};
