/*
 * Holds a job's locations as cell text between loading and saving. SetLocations writes the numbers
 * out as text, the user edits the cells, and RowTexts hands the trimmed texts back with the table
 * row of each. Edits are reported through m_edited: itemChanged runs it for cell changes, and
 * adding or removing rows calls it directly. Loading through SetLocations stays silent.
 */
#include "app/archive/LocationsTable.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "archive/Csv.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

LocationsTable::LocationsTable(QWidget* parent, std::function<void()> edited)
    : QTableWidget(0, ColumnCount, parent), m_edited(std::move(edited)) {
    QStringList titles;
    for (int column = 0; column < ColumnCount; ++column) titles << ColumnTitle(column);
    setHorizontalHeaderLabels(titles);
    horizontalHeader()->setStretchLastSection(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    connect(this, &QTableWidget::itemChanged, this, [this] { m_edited(); });
}

QString LocationsTable::ColumnTitle(int column) {
    static const char* const kTitles[] = {"Location", "File",  "Row",
                                          "Nominal",  "t-min", "Description"};
    return QString::fromLatin1(kTitles[column]);
}

void LocationsTable::SetLocations(const std::vector<archive::Location>& locations) {
    // Setting a cell raises itemChanged, so without this block loading a job would count as an
    // edit. It silences the widget's own signals; the item model behind it is a separate object
    // and still updates the view.
    const QSignalBlocker quiet(this);
    setRowCount(0);
    for (const archive::Location& location : locations) {
        AppendRow({location.id, std::to_string(location.slot.file),
                   std::to_string(location.slot.row), archive::ShortestText(location.nominal),
                   archive::ShortestText(location.tmin), location.description});
    }
}

void LocationsTable::AppendRow(const std::vector<std::string>& texts) {
    const int row = rowCount();
    insertRow(row);
    for (int column = 0; column < ColumnCount; ++column) {
        // Missing texts become empty cells, so AppendRow({}) gives a complete blank row.
        const std::string text = column < int(texts.size()) ? texts[column] : std::string();
        setItem(row, column, new QTableWidgetItem(Text(text)));
    }
}

QString LocationsTable::CellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text().trimmed() : QString();
}

LocationsTable::Texts LocationsTable::RowTexts() const {
    Texts texts;
    for (int row = 0; row < rowCount(); ++row) {
        std::vector<std::string> fields;
        bool blank = true;
        for (int column = 0; column < ColumnCount; ++column) {
            fields.push_back(CellText(row, column).toStdString());
            blank = blank && fields.back().empty();
        }
        // Cells of spaces count as empty because CellText trims. Skipping makes the two lists
        // differ from the table: with row 1 of rows 0 to 2 blank, tableRows is {0, 2}.
        if (blank) continue;
        texts.rows.push_back(std::move(fields));
        texts.tableRows.push_back(row);
    }
    return texts;
}

std::set<archive::Slot> LocationsTable::TakenSlots() const {
    std::set<archive::Slot> gaugeSlots;
    for (int row = 0; row < rowCount(); ++row) {
        const auto file = archive::ParseWholeNumber(CellText(row, File).toStdString());
        const auto gaugeRow = archive::ParseWholeNumber(CellText(row, Row).toStdString());
        if (file && gaugeRow) gaugeSlots.insert({*file, *gaugeRow});
    }
    return gaugeSlots;
}

void LocationsTable::AddRow() {
    AppendRow({});
    FocusCell(rowCount() - 1, Id);
    m_edited();
}

void LocationsTable::RemoveSelectedRows() {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    if (rows.empty() && currentRow() >= 0) rows.push_back(currentRow());
    if (rows.empty()) return;
    // Sorting through reverse iterators puts the highest row first, so a removal does not shift
    // the rows still to go. Removing 1 and 3 of five rows takes 3, then 1, and focuses row min(1,
    // 2) = 1, which was row 2.
    std::sort(rows.rbegin(), rows.rend());
    for (const int row : rows) removeRow(row);
    if (rowCount() > 0) FocusCell(std::min(rows.back(), rowCount() - 1), currentColumn());
    m_edited();
}

void LocationsTable::FocusCell(int row, int column) {
    // currentColumn() is -1 when no cell is current, hence the lower bound.
    setCurrentCell(row, std::max(column, 0));
    setFocus();
}

void LocationsTable::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        RemoveSelectedRows();
        return;
    }
    QTableWidget::keyPressEvent(event);
}
