#include "app/sheet/TFColorListCtrl.h"

#include <QHeaderView>
#include <QPainter>

#include "app/sheet/QtColour.h"

ReadingListModel::ReadingListModel(int rowCapacity, int columnCapacity, QObject* parent)
    : QAbstractTableModel(parent), m_colours(rowCapacity, columnCapacity) {}

int ReadingListModel::rowCount(const QModelIndex& parent) const {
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
        case Qt::BackgroundRole:
            return ToQColor(CellColours(index.row(), index.column()).background);
        case Qt::ForegroundRole:
            return ToQColor(CellColours(index.row(), index.column()).text);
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
    column = std::clamp(column, 0, columnCount());
    beginInsertColumns({}, column, column);
    m_columns.insert(m_columns.begin() + column, {heading, alignment});
    for (auto& row : m_rows) row.insert(row.begin() + column, std::wstring());
    endInsertColumns();
}

void ReadingListModel::InsertRow(int row) {
    row = std::clamp(row, 0, rowCount());
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, std::vector<std::wstring>(m_columns.size()));
    endInsertRows();
}

bool ReadingListModel::IsCell(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

void ReadingListModel::SetText(int row, int column, const std::wstring& text) {
    if (!IsCell(row, column)) return;
    auto& cell = m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
    if (cell == text) return;
    cell = text;
    CellChanged(row, column, Qt::DisplayRole);
}

std::wstring ReadingListModel::Text(int row, int column) const {
    if (!IsCell(row, column)) return {};
    return m_rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// Only cells that the list holds take colours; the store checks its own records.
void ReadingListModel::SetCellColour(int row, int column, COLORREF colour) {
    if (!IsCell(row, column)) return;
    if (m_colours.SetCellColour(row, column, colour)) CellChanged(row, column, Qt::BackgroundRole);
}

CellDrawColours ReadingListModel::CellColours(int row, int column) const {
    return m_colours.ColoursForDraw(row, column);
}

void ReadingListModel::BeginPaint() {
    m_bPainting = true;
    m_changedDuringPaint = QRect();
}

void ReadingListModel::EndPaint() {
    m_bPainting = false;
    if (m_changedDuringPaint.isNull()) return;
    const QRect changed = m_changedDuringPaint;
    m_changedDuringPaint = QRect();
    emit dataChanged(index(changed.top(), changed.left()),
                     index(changed.bottom(), changed.right()));
}

void ReadingListModel::CellChanged(int row, int column, int role) {
    if (m_bPainting) {
        m_changedDuringPaint |= QRect(column, row, 1, 1);
        return;
    }
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {role});
}

void ReadingCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    constexpr int kTextMargin = 2;
    const auto* model = static_cast<const ReadingListModel*>(index.model());
    const CellDrawColours colours = model->CellColours(index.row(), index.column());
    painter->fillRect(option.rect, ToQColor(colours.background));
    painter->setPen(ToQColor(colours.text));
    const auto alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    painter->drawText(option.rect.adjusted(kTextMargin, 0, -kTextMargin, 0), int(alignment),
                      QString::fromStdWString(model->Text(index.row(), index.column())));
}

TFColorListCtrl::TFColorListCtrl(int rowCapacity, int columnCapacity, QWidget* parent)
    : QTableView(parent), m_model(rowCapacity, columnCapacity, this), m_delegate(this) {
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
}

void TFColorListCtrl::InsertColumn(int column, const QString& heading, Qt::Alignment alignment,
                                   int width) {
    m_model.InsertColumn(column, heading, alignment);
    setColumnWidth(column, width);
}

void TFColorListCtrl::InsertItem(int row, const std::wstring& text) {
    m_model.InsertRow(row);
    m_model.SetText(row, 0, text);
}

void TFColorListCtrl::SetItemText(int row, int column, const std::wstring& text) {
    m_model.SetText(row, column, text);
}

std::wstring TFColorListCtrl::GetItemText(int row, int column) const {
    return m_model.Text(row, column);
}

void TFColorListCtrl::SetCellColour(int row, int column, COLORREF colour) {
    m_model.SetCellColour(row, column, colour);
}

CellDrawColours TFColorListCtrl::CellColours(int row, int column) const {
    return m_model.CellColours(row, column);
}
