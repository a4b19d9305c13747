// A reading sheet without a window: the statistics and colour logic's controls over a
// SheetModel (command line, tests).
#pragma once

#include <functional>
#include <string>

#include "acquisition/SharedState.h"
#include "sheet/SheetControls.h"
#include "sheet/SheetModel.h"

class MemorySheet : public SheetControls {
  public:
    // Called after every SetEditText with the edit's control identifier, as the window's
    // change notification would be.
    using EditChangeListener = std::function<void(int controlId)>;

    // Every reading cell starts as "(CLR)"; labels and edits start empty.
    MemorySheet();

    // Row and column outside the list read as an empty text, as the list control answers.
    std::wstring CellText(int row, int column) const override;
    void SetLabelText(int controlId, const std::wstring& text) override;
    std::wstring EditText(int controlId) const override;
    void SetEditText(int controlId, const std::wstring& text) override;

    // Writes outside the list are ignored.
    void SetCellText(int row, int column, const std::wstring& text);
    // Gauge file f (0 = FILE01) of the table becomes list column f + 1.
    void Fill(const ReadingGridCells& cells);
    // The cells in the ReadingGrid layout (file after file).
    const ReadingGridCells& Cells() const { return model_.Readings(); }
    SheetModel& Model() { return model_; }

    std::wstring LabelText(int controlId) const;
    void SetEditChangeListener(EditChangeListener listener);

  private:
    SheetModel model_;
    EditChangeListener editChanged_;
};
