/*
 * Feeds a table view from a shared sheet model. Row numbers and column headings are kept here,
 * reading texts are fetched from the sheet on each request, and cell colours sit in a store of
 * their own. New readings and new colours both pass through CellsChanged, which tells the view at
 * once or, between BeginPaint and EndPaint, gathers the touched cells into one rectangle. The
 * delegate paints straight from the model. Columns and rows have to be inserted before a cell can
 * show a text or take a colour.
 */
#include "app/sheet/TFColorListCtrl.h"

#include <QHeaderView>
#include <QPainter>
#include <utility>

#include "app/sheet/QtColour.h"

// The list shares the sheet's model, so the model outlives the list however the window that
// owns both is torn down.
ReadingListModel::ReadingListModel(std::shared_ptr<SheetModel> sheet, int rowCapacity,
                                   int columnCapacity, QObject* parent)
    : QAbstractTableModel(parent),
      m_sheet(std::move(sheet)),
      m_colours(rowCapacity, columnCapacity) {
    // The sheet is shared and can outlive this list, so the destructor has to take the
    // registration back.
    m_sheet->AddObserver(*this);
}

ReadingListModel::~ReadingListModel() { m_sheet->RemoveObserver(*this); }

int ReadingListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rowNumbers.size());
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
    // An index past the end appends: with 3 columns, 99 becomes 3. The vector may change only
    // between the begin and end calls, which keep attached views in step.
    column = std::clamp(column, 0, columnCount());
    beginInsertColumns({}, column, column);
    m_columns.insert(m_columns.begin() + column, {heading, alignment});
    endInsertColumns();
}

void ReadingListModel::InsertRow(int row, const std::wstring& number) {
    row = std::clamp(row, 0, rowCount());
    beginInsertRows({}, row, row);
    m_rowNumbers.insert(m_rowNumbers.begin() + row, number);
    endInsertRows();
}

bool ReadingListModel::IsCell(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

std::wstring ReadingListModel::Text(int row, int column) const {
    if (!IsCell(row, column)) return {};
    if (column == 0) return m_rowNumbers[static_cast<size_t>(row)];
    // The sheet takes the gauge file first and the row second, the reverse of the order here.
    return m_sheet->Reading(column - 1, row);
}

// Only cells that the list holds take colours; the store checks its own records.
void ReadingListModel::SetCellColour(int row, int column, COLORREF colour) {
    if (!IsCell(row, column)) return;
    if (m_colours.SetCellColour(row, column, colour)) {
        CellsChanged(QRect(column, row, 1, 1), {Qt::BackgroundRole});
    }
}

CellDrawColours ReadingListModel::CellColours(int row, int column) const {
    return m_colours.ColoursForDraw(row, column);
}

void ReadingListModel::BeginPaint() {
    m_bPainting = true;
    // Pairs do not nest: a second BeginPaint would forget the cells gathered so far.
    m_changedDuringPaint = QRect();
}

void ReadingListModel::EndPaint() {
    m_bPainting = false;
    if (m_changedDuringPaint.isNull()) return;
    const QRect changed = m_changedDuringPaint;
    m_changedDuringPaint = QRect();
    // Without a list of roles Qt takes every role as changed, which covers texts and colours mixed
    // in one painting. The rectangle encloses all touched cells: row 0, column 1 and row 4, column
    // 3 together report 15 cells.
    emit dataChanged(index(changed.top(), changed.left()),
                     index(changed.bottom(), changed.right()));
}

// The sheet does not say which readings changed: every reading cell the list shows is.
void ReadingListModel::ReadingsChanged() {
    // With no rows, or the number column alone, there is no reading cell to report.
    if (rowCount() == 0 || columnCount() < 2) return;
    CellsChanged(QRect(1, 0, columnCount() - 1, rowCount()), {Qt::DisplayRole});
}

void ReadingListModel::CellsChanged(const QRect& cells, const QList<int>& roles) {
    if (m_bPainting) {
        // Uniting with a null rectangle gives the other one, so the first change needs no special
        // case.
        m_changedDuringPaint |= cells;
        return;
    }
    // QRect's bottom and right are the last row and column inside it, as dataChanged expects: 100
    // rows from 0 end at 99.
    emit dataChanged(index(cells.top(), cells.left()), index(cells.bottom(), cells.right()), roles);
}

void ReadingCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    constexpr int kTextMargin = 2;
    // The cast is unchecked, so this delegate fits only a view set directly on a ReadingListModel,
    // with no proxy model between.
    const auto* model = static_cast<const ReadingListModel*>(index.model());
    const CellDrawColours colours = model->CellColours(index.row(), index.column());
    painter->fillRect(option.rect, ToQColor(colours.background));
    painter->setPen(ToQColor(colours.text));
    const auto alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    painter->drawText(option.rect.adjusted(kTextMargin, 0, -kTextMargin, 0), int(alignment),
                      QString::fromStdWString(model->Text(index.row(), index.column())));
}

// The model and delegate are members that also have this view as parent. Members are destroyed
// before the base class deletes its children, and each leaves its parent then, so neither is
// deleted twice.
TFColorListCtrl::TFColorListCtrl(std::shared_ptr<SheetModel> sheet, int rowCapacity,
                                 int columnCapacity, QWidget* parent)
    : QTableView(parent),
      m_model(std::move(sheet), rowCapacity, columnCapacity, this),
      m_delegate(this) {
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
    // The width comes second because the header has no section for the column until the model has
    // announced it.
    setColumnWidth(column, width);
}

void TFColorListCtrl::InsertItem(int row, const std::wstring& text) {
    m_model.InsertRow(row, text);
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
