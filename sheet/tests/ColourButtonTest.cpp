/*
 * Checks the drawing plan of a coloured button and the state that follows the mouse over it, both
 * without a window. LayOutButton turns rectangle, caption size and colours into values to draw.
 * ButtonHoverState is told of each mouse event and, for moves, whether the capture is held, and
 * answers a move with what to do about the capture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sheet/ColourButton.h"

namespace {

// The caption starts at half of left + right, minus half of cx, each half truncated by itself. For
// 50 and 27 that is 25 - 13 = 12, where halving the difference of 23 would give 11. A caption
// wider than the button starts to the left of it: 5 - 15 = -10.
TEST(ColourButtonLayoutTest, CaptionIsCentredWithDivisionTowardZero) {
    struct Case {
        const char* name;
        ButtonRect item;
        int cx;
        int cy;
        ButtonPoint expected;
    };
    const Case cases[] = {
        {"Color on a 50 x 14 button", {0, 0, 50, 14}, 27, 13, {12, 1}},
        {"no caption", {0, 0, 26, 14}, 0, 0, {13, 7}},
        {"odd sums", {3, 2, 30, 17}, 9, 7, {12, 6}},
        // (−7 + 4) / 2 is −1, not −2, and (−3 + 2) / 2 is 0, not −1.
        {"negative odd sums", {-7, -3, 4, 2}, 5, 3, {-3, -1}},
        {"caption wider than the button", {0, 0, 10, 10}, 31, 21, {-10, -5}},
    };
    for (const Case& c : cases) {
        const ButtonDrawing drawing =
            LayOutButton(c.item, L"x", c.cx, c.cy, MakeColour(1, 2, 3), kBlack);
        EXPECT_EQ(drawing.captionTopLeft, c.expected) << c.name;
        EXPECT_EQ(drawing.face, c.item) << c.name;
    }
}

TEST(ColourButtonLayoutTest, FaceIsARoundedRectangleInTheFaceColour) {
    const ButtonDrawing drawing =
        LayOutButton({1, 2, 27, 16}, L"", 0, 0, MakeColour(210, 0, 0), MakeColour(0, 0, 9));
    EXPECT_EQ(drawing.cornerWidth, 5);
    EXPECT_EQ(drawing.cornerHeight, 5);
    EXPECT_EQ(drawing.faceColour, MakeColour(210, 0, 0));
    EXPECT_EQ(drawing.textColour, MakeColour(0, 0, 9));
    EXPECT_EQ(drawing.caption, L"");
}

// Taking the capture depends on holdsCapture and not on Tracking: after the release the state
// still tracks, yet the next move inside asks for the capture again. Pressing turns hover off
// while tracking goes on, and releasing turns it back on.
TEST(ButtonHoverStateTest, TracksTheCursorThroughTheCapture) {
    using Change = ButtonHoverState::CaptureChange;
    enum class Event { MoveInside, MoveOutside, Down, Up };
    struct Step {
        Event event;
        bool holdsCapture;
        Change change;
        bool hover;
        bool tracking;
    };
    // Enter, stay, press (the click takes the capture away), release, move again while
    // still inside (capture is taken back), leave.
    const std::vector<Step> steps = {
        {Event::MoveInside, false, Change::Take, true, true},
        {Event::MoveInside, true, Change::None, true, true},
        {Event::Down, true, Change::None, false, true},
        {Event::Up, false, Change::None, true, true},
        {Event::MoveInside, false, Change::Take, true, true},
        {Event::MoveOutside, true, Change::Release, false, false},
    };
    ButtonHoverState state;
    EXPECT_FALSE(state.Hover());
    EXPECT_FALSE(state.Tracking());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // Stays None for press and release, whose handlers report no change of capture.
        Change change = Change::None;
        switch (step.event) {
            case Event::MoveInside:
                change = state.OnMouseMove(true, step.holdsCapture);
                break;
            case Event::MoveOutside:
                change = state.OnMouseMove(false, step.holdsCapture);
                break;
            case Event::Down:
                state.OnButtonDown();
                break;
            case Event::Up:
                state.OnButtonUp();
                break;
        }
        EXPECT_EQ(change, step.change) << "step " << i;
        EXPECT_EQ(state.Hover(), step.hover) << "step " << i;
        EXPECT_EQ(state.Tracking(), step.tracking) << "step " << i;
    }
}

}  // namespace
