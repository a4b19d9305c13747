#include "sheet/MemorySheet.h"

#include <utility>

MemorySheet::MemorySheet() {
    for (auto& file : cells_) file.fill(kClearText);
}

bool MemorySheet::IsCell(int row, int column) {
    return row >= 0 && row < kRowsPerFile && column >= 1 && column <= kGaugeFileCount;
}

std::wstring MemorySheet::CellText(int row, int column) const {
    if (!IsCell(row, column)) return {};
    return cells_[static_cast<std::size_t>(column - 1)][static_cast<std::size_t>(row)];
}

void MemorySheet::SetCellText(int row, int column, const std::wstring& text) {
    if (!IsCell(row, column)) return;
    cells_[static_cast<std::size_t>(column - 1)][static_cast<std::size_t>(row)] = text;
}

void MemorySheet::Fill(const ReadingGridCells& cells) { cells_ = cells; }

void MemorySheet::SetLabelText(int controlId, const std::wstring& text) {
    labels_[controlId] = text;
}

std::wstring MemorySheet::LabelText(int controlId) const {
    const auto found = labels_.find(controlId);
    return found == labels_.end() ? std::wstring() : found->second;
}

std::wstring MemorySheet::EditText(int controlId) const {
    const auto found = edits_.find(controlId);
    return found == edits_.end() ? std::wstring() : found->second;
}

void MemorySheet::SetEditText(int controlId, const std::wstring& text) {
    edits_[controlId] = text;
    if (editChanged_) editChanged_(controlId);
}

void MemorySheet::SetEditChangeListener(EditChangeListener listener) {
    editChanged_ = std::move(listener);
}
