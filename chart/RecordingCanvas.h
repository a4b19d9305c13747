// A canvas that keeps every drawing operation with the tools in force when it ran, so that
// tests can check positions, pens, fills, fonts and texts exactly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chart/Canvas.h"

enum class DrawKind { Line, Rectangle, RoundRect, Text };

struct DrawOperation {
    DrawKind kind = DrawKind::Line;
    CanvasPoint from;    // line start, first corner, or the text's top-left corner
    CanvasPoint to;      // line end or opposite corner; unused for texts
    CanvasPoint corner;  // rounded corner's width and height
    std::wstring text;
    CanvasPen pen;
    std::optional<COLORREF> brush;
    std::optional<CanvasFont> font;  // empty while the surface's default font is in force
    COLORREF textColour = kBlack;
    TextBackground textBackground = TextBackground::Opaque;
};

class RecordingCanvas : public Canvas {
  public:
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

    const std::vector<DrawOperation>& Operations() const { return m_operations; }
    std::vector<DrawOperation> OperationsOfKind(DrawKind kind) const;
    // Texts in drawing order.
    std::vector<std::wstring> Texts() const;

  private:
    DrawOperation WithCurrentTools(DrawKind kind) const;

    std::vector<DrawOperation> m_operations;
    CanvasPen m_pen;
    std::optional<COLORREF> m_brush;
    std::optional<CanvasFont> m_font;
    COLORREF m_textColour = kBlack;
    TextBackground m_textBackground = TextBackground::Opaque;
};
