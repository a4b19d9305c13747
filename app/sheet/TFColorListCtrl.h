// The reading list: a report-style view of a sheet's readings (its SheetModel), each cell with a
// background colour of its own. Column 0 holds the row numbers, column n gauge file n − 1.
// Changes made between BeginPaint and EndPaint (texts or colours) reach the view as one change.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "sheet/CellColourStore.h"
#include "sheet/SheetModel.h"

class ReadingListModel : public QAbstractTableModel, private SheetModelObserver {
  public:
    ReadingListModel(std::shared_ptr<SheetModel> sheet, int rowCapacity, int columnCapacity,
                     QObject* parent);
    ~ReadingListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void InsertColumn(int column, const QString& heading, Qt::Alignment alignment);
    // A row whose number column shows `number`.
    void InsertRow(int row, const std::wstring& number);
    bool IsCell(int row, int column) const;
    std::wstring Text(int row, int column) const;

    void AttachRowColours(int row) { m_colours.AttachRecord(row); }
    void SetCellColour(int row, int column, COLORREF colour);
    CellDrawColours CellColours(int row, int column) const;
    void BeginPaint();
    void EndPaint();

  private:
    void ReadingsChanged() override;
    void TextChanged(int) override {}
    void CellsChanged(const QRect& cells, const QList<int>& roles);

    struct Column {
        QString heading;
        Qt::Alignment alignment;
    };
    std::shared_ptr<SheetModel> m_sheet;
    std::vector<Column> m_columns;
    std::vector<std::wstring> m_rowNumbers;
    CellColourStore m_colours;
    bool m_bPainting = false;
    QRect m_changedDuringPaint;  // columns × rows touched while painting
};

// Draws a cell as its background colour and its text, nothing else: no selection, focus or
// hover look, as the list shows none; the style's item panel and elision are not needed and
// made repainting a full list nearly three times slower.
class ReadingCellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class TFColorListCtrl : public QTableView {
  public:
    // Capacity: the rows and columns that can carry colours.
    TFColorListCtrl(std::shared_ptr<SheetModel> sheet, int rowCapacity, int columnCapacity,
                    QWidget* parent = nullptr);

    void InsertColumn(int column, const QString& heading, Qt::Alignment alignment, int width);
    void InsertItem(int row, const std::wstring& text);
    void AttachRowColours(int row) { m_model.AttachRowColours(row); }
    int GetItemCount() const { return m_model.rowCount(); }
    int GetColumnCount() const { return m_model.columnCount(); }
    // Cells outside the list read as empty texts.
    std::wstring GetItemText(int row, int column) const;
    void SetCellColour(int row, int column, COLORREF colour);
    CellDrawColours CellColours(int row, int column) const;
    void LockWindowUpdate() { m_model.BeginPaint(); }
    void UnlockWindowUpdate() { m_model.EndPaint(); }
    ReadingListModel& Model() { return m_model; }

  private:
    ReadingListModel m_model;
    ReadingCellDelegate m_delegate;
};
