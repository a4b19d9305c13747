/*
 * Implements the sheet controls in memory by passing each call to one SheetModel, where labels and
 * edits share a single text store keyed by control identifier. Cell access turns list column n
 * into the model's zero-based file n − 1.
 */
#include "sheet/MemorySheet.h"

#include <utility>

MemorySheet::MemorySheet() = default;

// List column n shows gauge file n − 1; column 0 holds no reading.
std::wstring MemorySheet::CellText(int row, int column) const {
    return column < 1 ? std::wstring() : model_.Reading(column - 1, row);
}

void MemorySheet::SetCellText(int row, int column, const std::wstring& text) {
    if (column >= 1) model_.SetReading(column - 1, row, text);
}

void MemorySheet::Fill(const ReadingGridCells& cells) { model_.SetReadings(cells); }

void MemorySheet::SetLabelText(int controlId, const std::wstring& text) {
    model_.SetText(controlId, text);
}

std::wstring MemorySheet::LabelText(int controlId) const { return model_.Text(controlId); }

std::wstring MemorySheet::EditText(int controlId) const { return model_.Text(controlId); }

void MemorySheet::SetEditText(int controlId, const std::wstring& text) {
    model_.SetText(controlId, text);
    // The text is stored first, so a listener that reads the edit back gets the new value.
    if (editChanged_) editChanged_(controlId);
}

void MemorySheet::SetEditChangeListener(EditChangeListener listener) {
    editChanged_ = std::move(listener);
}
