// What the band colouring needs of a reading sheet's window on top of the statistics'
// controls: the list's cell colours with a paint bracket that makes the list repaint once per
// paint operation, the "Show:" selector, the swatches, the sheet's repaint and the colour
// dialogs. The desktop program implements it over its widgets.
#pragma once

#include <optional>
#include <string>

#include "sheet/Colour.h"
#include "sheet/SheetControls.h"

class SheetColourControls : public SheetControls {
  public:
    // Ignored for a row or column outside the list or a row without a colour record;
    // otherwise stores the colour and invalidates the list.
    virtual void SetCellColour(int row, int column, COLORREF colour) = 0;
    // Between BeginPaint and EndPaint the list does not repaint; EndPaint repaints it once if
    // anything was invalidated meanwhile.
    virtual void BeginPaint() = 0;
    virtual void EndPaint() = 0;
    // Lets the list bring one row up to date (it is drawn at the next repaint).
    virtual void UpdateRow(int row) = 0;

    // Selected item of the "Show:" box (0 "ALL", 1 … 5 "FILE01" … "FILE05"), −1 for none.
    virtual int ShowSelection() const = 0;
    // Text of the "Show:" box, which the user can also type into.
    virtual std::wstring ShowText() const = 0;

    virtual void SetSwatchColour(int band, COLORREF colour) = 0;
    // Repaints the whole sheet with erasing (swatches, chart, list).
    virtual void InvalidateSheet() = 0;

    // Shows the band's colour dialog starting at `current`; the colour confirmed with OK, or
    // nothing when the user cancelled.
    virtual std::optional<COLORREF> ChooseBandColour(int band, COLORREF current) = 0;
};
