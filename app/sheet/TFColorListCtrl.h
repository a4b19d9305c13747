// The reading list: a report-style list whose cells are texts with a background colour each.
// Changes made between BeginPaint and EndPaint (texts or colours) reach the view as one change.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <string>
#include <vector>

#include "sheet/CellColourStore.h"

class ReadingListModel : public QAbstractTableModel {
  public:
    ReadingListModel(int rowCapacity, int columnCapacity, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void InsertColumn(int column, const QString& heading, Qt::Alignment alignment);
    void InsertRow(int row);
    bool IsCell(int row, int column) const;
    void SetText(int row, int column, const std::wstring& text);
    std::wstring Text(int row, int column) const;

    void AttachRowColours(int row) { m_colours.AttachRecord(row); }
    void SetCellColour(int row, int column, COLORREF colour);
    CellDrawColours CellColours(int row, int column) const;
    void BeginPaint();
    void EndPaint();

  private:
    void CellChanged(int row, int column, int role);

    struct Column {
        QString heading;
        Qt::Alignment alignment;
    };
    std::vector<Column> m_columns;
    std::vector<std::vector<std::wstring>> m_rows;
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
    TFColorListCtrl(int rowCapacity, int columnCapacity, QWidget* parent = nullptr);

    void InsertColumn(int column, const QString& heading, Qt::Alignment alignment, int width);
    void InsertItem(int row, const std::wstring& text);
    void AttachRowColours(int row) { m_model.AttachRowColours(row); }
    int GetItemCount() const { return m_model.rowCount(); }
    int GetColumnCount() const { return m_model.columnCount(); }
    // Cells outside the list are ignored (set) or read as empty texts (get).
    void SetItemText(int row, int column, const std::wstring& text);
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
