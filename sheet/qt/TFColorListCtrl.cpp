/*
 * Shows a table of texts through Qt's split of model and view. The list control passes inserts and
 * texts to its model, the model signals the change, and the view then asks data and headerData for
 * what to draw. Each row must hold exactly one text per column, and both insert methods keep it
 * so. Columns should be inserted before rows are filled, because a text for a missing cell is
 * dropped.
 */
#include "sheet/qt/TFColorListCtrl.h"

#include <QHeaderView>

int ReadingListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children; only the invisible root has
    // rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ReadingListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ReadingListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !IsCell(index.row(), index.column())) return {};
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdWString(Text(index.row(), index.column()));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(m_columns[static_cast<size_t>(index.column())].alignment |
                                       Qt::AlignVCenter);
        // An empty variant tells the view to use its own default for the role.
        default:
            return {};
    }
}

QVariant ReadingListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return m_columns[static_cast<size_t>(section)].heading;
    return {};
}

void ReadingListModel::InsertColumn(int column, const QString& heading, Qt::Alignment alignment) {
    // Positions out of range move to the nearest end: −1 inserts in front, and a number past the
    // last column appends.
    column = std::clamp(column, 0, columnCount());
    // The begin and end calls must enclose the whole change, existing rows included, or an
    // attached view falls out of step with the model.
    beginInsertColumns({}, column, column);
    m_columns.insert(m_columns.begin() + column, {heading, alignment});
    for (auto& row : m_rows) row.insert(row.begin() + column, std::wstring());
    endInsertColumns();
}

void ReadingListModel::InsertRow(int row) {
    row = std::clamp(row, 0, rowCount());
    beginInsertRows({}, row, row);
    // The new row gets an empty text for each column, because IsCell checks a column against the
    // headings and not against the row's own length.
    m_rows.insert(m_rows.begin() + row, std::vector<std::wstring>(m_columns.size()));
    endInsertRows();
}

bool ReadingListModel::IsCell(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

void ReadingListModel::SetText(int row, int column, const std::wstring& text) {
    if (!IsCell(row, column)) return;
    auto& cell = m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
    // Writing the same text again sends no signal, so the view has nothing to redraw.
    if (cell == text) return;
    cell = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

std::wstring ReadingListModel::Text(int row, int column) const {
    if (!IsCell(row, column)) return {};
    return m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

TFColorListCtrl::TFColorListCtrl(QWidget* parent) : QTableView(parent), m_model(this) {
    setModel(&m_model);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    // Row height follows the font, with 4 pixels to spare.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
}

void TFColorListCtrl::InsertColumn(int column, const QString& heading, Qt::Alignment alignment,
                                   int width) {
    m_model.InsertColumn(column, heading, alignment);
    // The width can be set only once the column exists. The model does not hand back a clamped
    // position, so the column passed in must lie between 0 and the present column count.
    setColumnWidth(column, width);
}

void TFColorListCtrl::InsertItem(int row, const std::wstring& text) {
    m_model.InsertRow(row);
    // Fills column 0 of the new row. The row must be within 0 and the present item count, or the
    // text misses the inserted row.
    m_model.SetText(row, 0, text);
}

void TFColorListCtrl::SetItemText(int row, int column, const std::wstring& text) {
    m_model.SetText(row, column, text);
}

std::wstring TFColorListCtrl::GetItemText(int row, int column) const {
    return m_model.Text(row, column);
}
