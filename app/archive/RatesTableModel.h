// The rates table of one job as a Qt model: the figures of `velta-cli archive rates`, one row
// per location, coloured by the location's worst flag and sorted with blanks last.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <vector>

#include "archive/RatesTable.h"

class RatesTableModel : public QAbstractTableModel {
  public:
    // The columns of the rates CSV, in its order.
    enum Column {
        LocationColumn,
        FirstDateColumn,
        FirstColumn,
        PreviousDateColumn,
        PreviousColumn,
        LastDateColumn,
        LastColumn,
        LongTermRateColumn,
        ShortTermRateColumn,
        RemainingLifeColumn,
        NextInspectionColumn,
        FlagsColumn,
        ColumnCount
    };

    // The flag a row is coloured by: the worst of the row's flags.
    enum class Flag { None, BelowTmin, Growth, ShortInterval };

    explicit RatesTableModel(QObject* parent = nullptr);

    // Shows `table`, sorted as the model was last sorted.
    void SetTable(archive::RatesTable table);
    // The table in the archive's order (by location id), as the exports write it.
    const archive::RatesTable& Table() const { return m_table; }
    // The table in the order shown.
    archive::RatesTable ShownTable() const;
    const archive::RatesRow& RowAt(int row) const;

    // Flag colours readable on the windows' light or dark background.
    void SetDarkLook(bool dark);
    static Flag RowFlag(const archive::LocationRates& rates);
    static QColor FlagColour(Flag flag, bool dark);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Blank figures go last in either order.
    void sort(int column, Qt::SortOrder order) override;

  private:
    void SortRows();

    archive::RatesTable m_table;
    std::vector<std::vector<QString>> m_texts;  // per row of m_table
    std::vector<int> m_order;                   // shown row → row of m_table
    int m_sortColumn = RemainingLifeColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_dark = false;
};
