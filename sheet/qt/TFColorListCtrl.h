// The reading list: a report-style list whose cells are texts, each with its own background.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <string>
#include <vector>

// Owns the headings and cell texts that the view displays. Changes must go through its methods,
// since these send the signals that keep a view current.
class ReadingListModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void InsertColumn(int column, const QString& heading, Qt::Alignment alignment);
    void InsertRow(int row);
    bool IsCell(int row, int column) const;
    void SetText(int row, int column, const std::wstring& text);
    std::wstring Text(int row, int column) const;

  private:
    struct Column {
        QString heading;
        // Horizontal part only; data adds the vertical centring.
        Qt::Alignment alignment;
    };
    std::vector<Column> m_columns;
    // Indexed by row, then by column, with each inner vector as long as m_columns.
    std::vector<std::vector<std::wstring>> m_rows;
};

// A read-only table that selects whole rows and keeps no texts of its own.
class TFColorListCtrl : public QTableView {
  public:
    explicit TFColorListCtrl(QWidget* parent = nullptr);

    void InsertColumn(int column, const QString& heading, Qt::Alignment alignment, int width);
    void InsertItem(int row, const std::wstring& text);
    int GetItemCount() const { return m_model.rowCount(); }
    int GetColumnCount() const { return m_model.columnCount(); }
    // Cells outside the list are ignored (set) or read as empty texts (get).
    void SetItemText(int row, int column, const std::wstring& text);
    std::wstring GetItemText(int row, int column) const;

  private:
    // The list is also this member's Qt parent. The member is destroyed before the QTableView
    // base, which takes it off the child list, so it is not deleted a second time.
    ReadingListModel m_model;
};
