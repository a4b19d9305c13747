/*
 * Centres a button's caption and tracks hovering through the mouse capture.
 */
#include "sheet/ColourButton.h"

ButtonDrawing LayOutButton(const ButtonRect& item, const std::wstring& caption, int captionWidth,
                           int captionHeight, COLORREF faceColour, COLORREF textColour) {
    ButtonDrawing drawing;
    drawing.face = item;
    drawing.faceColour = faceColour;
    drawing.textColour = textColour;
    drawing.caption = caption;
    // C++ integer division truncates toward zero, as the layout requires for negative values.
    drawing.captionTopLeft = {(item.left + item.right) / 2 - captionWidth / 2,
                              (item.top + item.bottom) / 2 - captionHeight / 2};
    return drawing;
}

ButtonHoverState::CaptureChange ButtonHoverState::OnMouseMove(bool cursorInside,
                                                              bool holdsCapture) {
    if (m_bTracking && holdsCapture) {
        if (cursorInside) return CaptureChange::None;
        m_bTracking = 0;
        m_bHover = 0;
        return CaptureChange::Release;
    }
    // Also reached when tracking was on but the capture was lost, so the button takes it again.
    m_bTracking = 1;
    m_bHover = 1;
    return CaptureChange::Take;
}
