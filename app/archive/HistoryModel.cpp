/*
 * Holds the rows read so far of one listing, which is a filter, a sort column and a direction, and
 * feeds them to a Qt view. SetFilter(), sort() and Refresh() end in Restart(), which empties the
 * model and asks the worker for the match count and the first page; fetchMore() then asks for the
 * page after the last row held, and Append() adds either answer. Both kinds of request pass
 * through RunForListing(), which stamps them with m_generation so that an answer to a replaced
 * listing changes no rows. m_fetching and m_atEnd decide whether the view may ask for more.
 */
#include "app/archive/HistoryModel.h"

#include <algorithm>
#include <array>

namespace {

// The model's columns in order, with the archive's sort column for each.
constexpr std::array<archive::SurveyColumn, HistoryModel::kColumnCount> kSortColumns = {
    archive::SurveyColumn::Id, archive::SurveyColumn::Job, archive::SurveyColumn::Date,
    archive::SurveyColumn::Operator, archive::SurveyColumn::Readings};

QString HeaderText(int column) {
    switch (column) {
        case HistoryModel::kIdColumn:
            return QStringLiteral("Survey");
        case HistoryModel::kJobColumn:
            return QStringLiteral("Job");
        case HistoryModel::kDateColumn:
            return QStringLiteral("Date");
        case HistoryModel::kOperatorColumn:
            return QStringLiteral("Operator");
        default:
            return QStringLiteral("Readings");
    }
}

// The id stays a number in the variant instead of becoming text. The default case is the readings
// column, so a column added later needs its own case here and in HeaderText().
QVariant CellValue(const archive::SurveySummary& survey, int column) {
    switch (column) {
        case HistoryModel::kIdColumn:
            return QVariant::fromValue(static_cast<qlonglong>(survey.id));
        case HistoryModel::kJobColumn:
            return QString::fromStdString(survey.job);
        case HistoryModel::kDateColumn:
            return QString::fromStdString(archive::FormatIsoDate(survey.date));
        case HistoryModel::kOperatorColumn:
            return QString::fromStdString(survey.operatorName);
        default:
            return survey.readings;
    }
}

bool IsNumberColumn(int column) {
    return column == HistoryModel::kIdColumn || column == HistoryModel::kReadingsColumn;
}

}  // namespace

// m_atEnd starts out true, so canFetchMore() refuses a view that asks before the first Restart().
HistoryModel::HistoryModel(ArchiveWorker& worker, Listeners listeners, QObject* parent)
    : QAbstractTableModel(parent), m_worker(worker), m_listeners(std::move(listeners)) {}

void HistoryModel::SetFilter(const QString& filter) {
    const std::string text = filter.toStdString();
    // The same text again costs no read; Refresh() is the way to repeat an unchanged listing.
    if (text == m_listing.filter) return;
    m_listing.filter = text;
    Restart();
}

void HistoryModel::Refresh() { Restart(); }

// Returns a copy, so a caller can keep it while the worker runs and the rows are replaced.
std::optional<archive::SurveySummary> HistoryModel::SurveyAt(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    return m_rows[static_cast<std::size_t>(row)];
}

// Looks the survey up by id, since its row may have moved or gone while the archive was at work. A
// survey not among the rows held changes nothing, not even the count.
void HistoryModel::RemoveSurvey(archive::SurveyId id) {
    const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                    [id](const archive::SurveySummary& s) { return s.id == id; });
    if (found == m_rows.end()) return;
    const int row = static_cast<int>(found - m_rows.begin());
    // Qt needs to be told before the row goes and again after it, or views keep indexes to rows
    // that no longer exist.
    beginRemoveRows({}, row, row);
    m_rows.erase(found);
    endRemoveRows();
    if (m_count && *m_count > 0) {
        m_count = *m_count - 1;
        if (m_listeners.countKnown) m_listeners.countKnown(*m_count);
    }
}

// The inverse of the lookup in sort(): the position in kSortColumns is the model's column.
int HistoryModel::SortColumn() const {
    const auto found = std::find(kSortColumns.begin(), kSortColumns.end(), m_listing.column);
    return static_cast<int>(found - kSortColumns.begin());
}

Qt::SortOrder HistoryModel::SortOrder() const {
    return m_listing.descending ? Qt::DescendingOrder : Qt::AscendingOrder;
}

// A valid parent is a cell, and cells of a table have no children, hence 0 here and in
// columnCount().
int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    const auto survey = SurveyAt(index.row());
    if (!survey) return {};
    if (role == Qt::DisplayRole) return CellValue(*survey, index.column());
    if (role == Qt::TextAlignmentRole && IsNumberColumn(index.column())) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return HeaderText(section);
}

// One page at a time: without the m_fetching test a second request would start from the same last
// row and append the same page twice.
bool HistoryModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_fetching && !m_atEnd;
}

void HistoryModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    m_fetching = true;
    // Copied, because the work runs on the worker's thread while m_listing may change on this one.
    const archive::SurveyListing listing = m_listing;
    // The page after the last row: still the right place when rows before it were deleted.
    const std::optional<archive::SurveySummary> after =
        m_rows.empty() ? std::nullopt : std::optional(m_rows.back());
    RunForListing<std::vector<archive::SurveySummary>>(
        [listing, after](archive::Archive& archive) {
            return archive.ListSurveyPage(listing, after, kPageSize);
        },
        [this](std::vector<archive::SurveySummary> surveys) { Append(std::move(surveys)); });
}

void HistoryModel::sort(int column, Qt::SortOrder order) {
    // Qt passes -1 for "no sort column"; the listing then stays as it is.
    if (column < 0 || column >= kColumnCount) return;
    m_listing.column = kSortColumns[static_cast<std::size_t>(column)];
    m_listing.descending = order == Qt::DescendingOrder;
    Restart();
}

// Starts the current listing over from an empty model. The generation goes up first, so answers
// still on their way count as outdated from here on.
void HistoryModel::Restart() {
    ++m_generation;
    beginResetModel();
    m_rows.clear();
    m_count.reset();
    m_atEnd = false;
    // Set before endResetModel(), because a view reacting to the reset may call fetchMore() at
    // once, and that would read the first page a second time.
    m_fetching = true;
    endResetModel();
    const archive::SurveyListing listing = m_listing;
    RunForListing<FirstPage>(
        [listing](archive::Archive& archive) {
            return FirstPage{archive.CountSurveys(listing.filter),
                             archive.ListSurveyPage(listing, std::nullopt, kPageSize)};
        },
        [this](FirstPage page) {
            // Stored before the listener is told, so Count() already agrees with the number it
            // gets.
            m_count = page.count;
            if (m_listeners.countKnown) m_listeners.countKnown(page.count);
            Append(std::move(page.surveys));
        });
}

// A page shorter than kPageSize is the last. With 350 surveys the first page brings 200 and the
// second 150, shown as rows 200 to 349, and m_atEnd is set. With exactly 400 a third, empty page
// is needed to find the end; it returns early because there is no row range to announce.
void HistoryModel::Append(std::vector<archive::SurveySummary> surveys) {
    m_fetching = false;
    m_atEnd = surveys.size() < static_cast<std::size_t>(kPageSize);
    if (surveys.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(surveys.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(surveys.begin()),
                  std::make_move_iterator(surveys.end()));
    endInsertRows();
}

void HistoryModel::Fail(const ArchiveFailure& failure) {
    // No more asking: a view scrolling on would otherwise ask again and fail again.
    m_fetching = false;
    // Rows already read stay on show. Restart() clears the flag, so a refresh, a new filter or a
    // new order tries again.
    m_atEnd = true;
    if (m_listeners.failed) m_listeners.failed(failure);
}

template <typename Result>
void HistoryModel::RunForListing(std::function<Result(archive::Archive&)> work,
                                 std::function<void(Result)> done) {
    SetPending(+1);
    // Captured now and compared when the answer comes. A late answer must not reach `done` or
    // Fail(): both clear m_fetching, which by then belongs to the newer listing.
    const int generation = m_generation;
    m_worker.Run<Result>(
        this, std::move(work),
        [this, generation, done = std::move(done)](Result result) {
            // Counted down for outdated answers too, or the model would report itself busy for
            // good.
            SetPending(-1);
            if (generation == m_generation) done(std::move(result));
        },
        [this, generation](const ArchiveFailure& failure) {
            SetPending(-1);
            if (generation == m_generation) Fail(failure);
        });
}

// Tells the listener just about the change between idle and busy. Two overlapping requests take
// m_pending through 1, 2, 1, 0 and give one `true` and one `false`.
void HistoryModel::SetPending(int change) {
    const bool wasBusy = m_pending > 0;
    m_pending += change;
    const bool busy = m_pending > 0;
    if (busy != wasBusy && m_listeners.busyChanged) m_listeners.busyChanged(busy);
}
