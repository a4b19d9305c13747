/*
 * Presents a rates table to Qt views without reordering the table itself. SetTable stores the rows
 * and their ready-made texts in parallel, and SortRows builds m_order, which maps a shown row to
 * its row in m_table. Whatever takes a view's row, such as data and RowAt, must go through m_order
 * first. Sorting compares typed keys rather than the texts, so 10 comes after 9.
 */
#include "app/archive/RatesTableModel.h"

#include <algorithm>
#include <optional>
#include <variant>

namespace {

// What a cell sorts by: nothing (blank), a number (thicknesses, rates, life, dates in days) or a
// text (location id, flags).
using SortKey = std::variant<std::monostate, double, std::string>;

SortKey PointKey(const std::optional<archive::DatedThickness>& point, bool date) {
    if (!point) return {};
    // Dates become day counts in a double, so a column's keys are of one kind apart from blanks
    // and compare directly.
    return date ? static_cast<double>(point->date.days) : point->thickness;
}

SortKey NumberKey(const std::optional<double>& value) {
    if (!value) return {};
    return *value;
}

SortKey TextKey(const std::string& text) {
    if (text.empty()) return {};
    return text;
}

// Gives the sort key of one cell. It must cover the same columns, with the same meaning, as
// RatesRowTexts and headerData, or a column would sort by figures other than those it shows.
SortKey KeyOf(const archive::RatesRow& row, int column) {
    const archive::LocationRates& rates = row.rates;
    switch (column) {
        case RatesTableModel::LocationColumn:
            return TextKey(row.location.id);
        case RatesTableModel::FirstDateColumn:
            return PointKey(rates.first, true);
        case RatesTableModel::FirstColumn:
            return PointKey(rates.first, false);
        case RatesTableModel::PreviousDateColumn:
            return PointKey(rates.previous, true);
        case RatesTableModel::PreviousColumn:
            return PointKey(rates.previous, false);
        case RatesTableModel::LastDateColumn:
            return PointKey(rates.last, true);
        case RatesTableModel::LastColumn:
            return PointKey(rates.last, false);
        case RatesTableModel::LongTermRateColumn:
            return NumberKey(rates.longTermRate);
        case RatesTableModel::ShortTermRateColumn:
            return NumberKey(rates.shortTermRate);
        case RatesTableModel::RemainingLifeColumn:
            return NumberKey(rates.remainingLife);
        case RatesTableModel::NextInspectionColumn:
            return rates.nextInspection ? SortKey(static_cast<double>(rates.nextInspection->days))
                                        : SortKey();
        default:
            return TextKey(rates.flags);
    }
}

// Searches for the flag anywhere in the text, as one row can carry several flags.
bool HasFlag(const std::string& flags, std::string_view flag) {
    return flags.find(flag) != std::string::npos;
}

bool IsFigureColumn(int column) {
    return column != RatesTableModel::LocationColumn && column != RatesTableModel::FlagsColumn;
}

}  // namespace

RatesTableModel::RatesTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void RatesTableModel::SetTable(archive::RatesTable table) {
    // The reset brackets the change of m_table, m_texts and m_order together, since a view reading
    // between these steps would find them out of step. It also makes the views drop their indexes,
    // so a selection has to be set again afterwards.
    beginResetModel();
    m_table = std::move(table);
    m_texts.clear();
    m_texts.reserve(m_table.rows.size());
    for (const archive::RatesRow& row : m_table.rows) {
        std::vector<QString> texts;
        for (const std::string& text : archive::RatesRowTexts(row)) {
            texts.push_back(QString::fromStdString(text));
        }
        // Texts are made once here because data() is asked for them at every repaint. The position
        // in m_texts is the row in m_table, not the shown row, so sorting leaves them alone.
        m_texts.push_back(std::move(texts));
    }
    SortRows();
    endResetModel();
}

archive::RatesTable RatesTableModel::ShownTable() const {
    archive::RatesTable shown{m_table.job, {}};
    shown.rows.reserve(m_order.size());
    for (const int row : m_order) shown.rows.push_back(m_table.rows[row]);
    return shown;
}

const archive::RatesRow& RatesTableModel::RowAt(int row) const {
    // Takes a shown row; at() throws for a row outside the table instead of reading past the end.
    return m_table.rows[m_order.at(row)];
}

void RatesTableModel::SetDarkLook(bool dark) {
    if (dark == m_dark) return;
    m_dark = dark;
    // An empty table has no valid corner cells to name in the signal. Naming the foreground role
    // tells views that just the text colour changed.
    if (!m_order.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::ForegroundRole});
    }
}

// The order of the tests is the order of severity: a row flagged both growth and below-tmin comes
// out as BelowTmin.
RatesTableModel::Flag RatesTableModel::RowFlag(const archive::LocationRates& rates) {
    if (HasFlag(rates.flags, "below-tmin")) return Flag::BelowTmin;
    if (HasFlag(rates.flags, "growth")) return Flag::Growth;
    if (HasFlag(rates.flags, "short-interval")) return Flag::ShortInterval;
    return Flag::None;
}

// Dark red, dark amber and mid grey on light windows; light red, light amber and a lighter
// grey on dark ones, so each keeps its contrast against the window.
QColor RatesTableModel::FlagColour(Flag flag, bool dark) {
    switch (flag) {
        case Flag::BelowTmin:
            return dark ? QColor(255, 110, 110) : QColor(192, 0, 0);
        case Flag::Growth:
            return dark ? QColor(255, 190, 70) : QColor(168, 96, 0);
        case Flag::ShortInterval:
            return dark ? QColor(170, 170, 170) : QColor(112, 112, 112);
        case Flag::None:
            break;
    }
    return {};
}

int RatesTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int RatesTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RatesTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = m_order[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return m_texts[row][index.column()];
        case Qt::ForegroundRole: {
            const Flag flag = RowFlag(m_table.rows[row].rates);
            // An empty value leaves the text in the view's own colour.
            return flag == Flag::None ? QVariant() : QVariant(FlagColour(flag, m_dark));
        }
        case Qt::TextAlignmentRole:
            return IsFigureColumn(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                  : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant RatesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // The unit comes from the table's job, so the headings follow the table when SetTable shows a
    // job in other units.
    const QString unit = QString::fromUtf8(archive::UnitsText(m_table.job.units));
    switch (section) {
        case LocationColumn:
            return QStringLiteral("Location");
        case FirstDateColumn:
            return QStringLiteral("First date");
        case FirstColumn:
            return QStringLiteral("First (%1)").arg(unit);
        case PreviousDateColumn:
            return QStringLiteral("Previous date");
        case PreviousColumn:
            return QStringLiteral("Previous (%1)").arg(unit);
        case LastDateColumn:
            return QStringLiteral("Last date");
        case LastColumn:
            return QStringLiteral("Last (%1)").arg(unit);
        case LongTermRateColumn:
            return QStringLiteral("Long-term rate (%1/year)").arg(unit);
        case ShortTermRateColumn:
            return QStringLiteral("Short-term rate (%1/year)").arg(unit);
        case RemainingLifeColumn:
            return QStringLiteral("Remaining life (years)");
        case NextInspectionColumn:
            return QStringLiteral("Next inspection");
        case FlagsColumn:
            return QStringLiteral("Flags");
        default:
            return {};
    }
}

void RatesTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) return;
    // Qt's protocol for reordering: announce the change, reorder, move the persistent indexes,
    // then report it. This keeps a selection on its location while the rows move, which a model
    // reset would lose.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rowsBefore;
    // Notes the m_table row behind each persistent index while the old m_order still stands.
    for (const QModelIndex& index : before) rowsBefore.push_back(m_order[index.row()]);
    m_sortColumn = column;
    m_sortOrder = order;
    SortRows();
    // Inverts m_order, giving the shown row for a row of m_table. With m_order {2, 0, 1}, shownRow
    // is {1, 2, 0}, so an index that stood on m_table row 0 moves to shown row 1.
    std::vector<int> shownRow(m_order.size());
    for (std::size_t shown = 0; shown < m_order.size(); ++shown) {
        shownRow[m_order[shown]] = static_cast<int>(shown);
    }
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i) {
        after << index(shownRow[rowsBefore[i]], before[i].column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Stable, so rows with equal figures stay in location order.
void RatesTableModel::SortRows() {
    m_order.resize(m_table.rows.size());
    // Starts again from the table's own order, so ties do not depend on the column sorted before.
    for (std::size_t row = 0; row < m_order.size(); ++row) m_order[row] = static_cast<int>(row);
    std::vector<SortKey> keys;
    keys.reserve(m_table.rows.size());
    // Keys are indexed by the row in m_table, as are the values a and b that the comparison
    // receives.
    for (const archive::RatesRow& row : m_table.rows) keys.push_back(KeyOf(row, m_sortColumn));
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const SortKey& left = keys[a];
        const SortKey& right = keys[b];
        const bool leftBlank = std::holds_alternative<std::monostate>(left);
        const bool rightBlank = std::holds_alternative<std::monostate>(right);
        // Decided before the direction is looked at, so blanks go last both ways; two blanks
        // compare as equal. For 8, blank, 3 the ascending order is rows 2, 0, 1 and the descending
        // one 0, 2, 1.
        if (leftBlank || rightBlank) return !leftBlank && rightBlank;
        // Descending swaps the operands rather than negating the result, as equal keys must give
        // false for the sort to be valid and stable.
        return ascending ? left < right : right < left;
    });
}
