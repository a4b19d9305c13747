// The drawing geometry and mouse tracking of the owner-drawn colour button (the sheet's band
// swatches), free of any window so that both can be checked exactly.
#pragma once

#include <string>

#include "sheet/Colour.h"

struct ButtonRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const ButtonRect&, const ButtonRect&) = default;
};

struct ButtonPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ButtonPoint&, const ButtonPoint&) = default;
};

inline constexpr COLORREF kButtonDefaultFace = MakeColour(243, 243, 243);
inline constexpr int kButtonCornerSize = 5;

// The face looks the same in every state: a rounded rectangle in the face colour, outlined by
// the current pen, with the caption centred on it on a transparent background.
struct ButtonDrawing {
    ButtonRect face;
    int cornerWidth = kButtonCornerSize;
    int cornerHeight = kButtonCornerSize;
    COLORREF faceColour = kButtonDefaultFace;
    COLORREF textColour = kBlack;
    ButtonPoint captionTopLeft;
    std::wstring caption;
};

// captionWidth and captionHeight are the caption's measured extent.
ButtonDrawing LayOutButton(const ButtonRect& item, const std::wstring& caption, int captionWidth,
                           int captionHeight, COLORREF faceColour, COLORREF textColour);

// Hover tracking: the button takes the mouse capture when the cursor comes over it and gives
// it back on the first move outside, so that it learns when the cursor has left.
class ButtonHoverState {
  public:
    enum class CaptureChange { None, Take, Release };

    // holdsCapture: the button still has the mouse capture (another window may have taken it).
    CaptureChange OnMouseMove(bool cursorInside, bool holdsCapture);
    void OnButtonDown() { m_bHover = 0; }
    void OnButtonUp() { m_bHover = 1; }

    bool Hover() const { return m_bHover != 0; }
    bool Tracking() const { return m_bTracking != 0; }

  private:
    int m_bHover = 0;
    int m_bTracking = 0;
};
