// What the sheet operations need of a reading sheet's window: the reading list's cell texts,
// the statistics labels and the edits, reached by control identifier. The desktop program's
// sheet implements it over its widgets; MemorySheet implements it in memory.
#pragma once

#include <string>

class SheetControls {
  public:
    virtual ~SheetControls() = default;

    // Text of list row 0 … 99, column 1 … 5 (gauge file n is column n).
    virtual std::wstring CellText(int row, int column) const = 0;
    virtual void SetLabelText(int controlId, const std::wstring& text) = 0;
    virtual std::wstring EditText(int controlId) const = 0;
    // Setting an edit's text raises its change notification, as typing would.
    virtual void SetEditText(int controlId, const std::wstring& text) = 0;
};
