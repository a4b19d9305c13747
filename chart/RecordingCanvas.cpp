/*
 * Records drawing calls instead of painting them. The Select and Set calls only change the current
 * tools; each draw call copies those through WithCurrentTools, adds its own geometry or text and
 * appends the result to m_operations. A tool change thus affects later operations and leaves the
 * recorded ones alone, and the list stays in call order.
 */
#include "chart/RecordingCanvas.h"

void RecordingCanvas::SelectPen(const CanvasPen& pen) { m_pen = pen; }
void RecordingCanvas::SelectBrush(COLORREF colour) { m_brush = colour; }
// An empty brush means no fill, which differs from every colour, black included.
void RecordingCanvas::ClearBrush() { m_brush.reset(); }
void RecordingCanvas::SelectFont(const CanvasFont& font) { m_font = font; }
void RecordingCanvas::SetTextColour(COLORREF colour) { m_textColour = colour; }
void RecordingCanvas::SetTextBackground(TextBackground background) {
    m_textBackground = background;
}

// Fields that a draw call does not set afterwards, such as the end point of a text, keep their
// defaults.
DrawOperation RecordingCanvas::WithCurrentTools(DrawKind kind) const {
    DrawOperation operation;
    operation.kind = kind;
    operation.pen = m_pen;
    operation.brush = m_brush;
    operation.font = m_font;
    operation.textColour = m_textColour;
    operation.textBackground = m_textBackground;
    return operation;
}

void RecordingCanvas::DrawLine(CanvasPoint from, CanvasPoint to) {
    DrawOperation operation = WithCurrentTools(DrawKind::Line);
    operation.from = from;
    operation.to = to;
    m_operations.push_back(std::move(operation));
}

void RecordingCanvas::DrawRectangle(CanvasPoint corner, CanvasPoint oppositeCorner) {
    // The corners are kept as passed, not sorted, so a bar drawn upwards has from.y greater than
    // to.y.
    DrawOperation operation = WithCurrentTools(DrawKind::Rectangle);
    operation.from = corner;
    operation.to = oppositeCorner;
    m_operations.push_back(std::move(operation));
}

void RecordingCanvas::DrawRoundRect(CanvasPoint topLeft, CanvasPoint bottomRight, int cornerWidth,
                                    int cornerHeight) {
    DrawOperation operation = WithCurrentTools(DrawKind::RoundRect);
    operation.from = topLeft;
    operation.to = bottomRight;
    operation.corner = {cornerWidth, cornerHeight};
    m_operations.push_back(std::move(operation));
}

void RecordingCanvas::DrawText(CanvasPoint topLeft, const std::wstring& text) {
    DrawOperation operation = WithCurrentTools(DrawKind::Text);
    operation.from = topLeft;
    operation.text = text;
    m_operations.push_back(std::move(operation));
}

// Returns copies, which stay valid when more is drawn or the canvas is gone.
std::vector<DrawOperation> RecordingCanvas::OperationsOfKind(DrawKind kind) const {
    std::vector<DrawOperation> result;
    for (const auto& operation : m_operations) {
        if (operation.kind == kind) result.push_back(operation);
    }
    return result;
}

std::vector<std::wstring> RecordingCanvas::Texts() const {
    std::vector<std::wstring> texts;
    for (const auto& operation : m_operations) {
        if (operation.kind == DrawKind::Text) texts.push_back(operation.text);
    }
    return texts;
}
