// The archive's surveys for the History window: a page is read off the GUI thread whenever the
// view scrolls near the end of what it holds, so a window over 100,000 surveys opens as fast as
// one over ten. A new filter, order or refresh starts the listing over; answers to a listing
// that was replaced meanwhile are dropped. Nothing is read before the first sort() or Refresh().
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/archive/ArchiveWorker.h"
#include "archive/Model.h"
#include "archive/SurveyListing.h"

class HistoryModel : public QAbstractTableModel {
  public:
    enum Column { kIdColumn, kJobColumn, kDateColumn, kOperatorColumn, kReadingsColumn };
    static constexpr int kColumnCount = 5;
    static constexpr int kPageSize = 200;

    // What the window shows around the table.
    struct Listeners {
        std::function<void(std::int64_t)> countKnown;  // surveys the filter matches
        std::function<void(bool)> busyChanged;         // work on the archive under way
        std::function<void(const ArchiveFailure&)> failed;
    };

    HistoryModel(ArchiveWorker& worker, Listeners listeners, QObject* parent = nullptr);

    void SetFilter(const QString& filter);
    QString Filter() const { return QString::fromStdString(m_listing.filter); }
    // Reads the listing again from the start, so surveys added or deleted elsewhere show.
    void Refresh();
    // The survey a row shows, if that row has arrived.
    std::optional<archive::SurveySummary> SurveyAt(int row) const;
    // Takes out the row of a survey that is no longer in the archive.
    void RemoveSurvey(archive::SurveyId id);
    // Surveys the filter matches, once the archive has answered.
    std::optional<std::int64_t> Count() const { return m_count; }
    int SortColumn() const;
    Qt::SortOrder SortOrder() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;

  private:
    struct FirstPage {
        std::int64_t count = 0;
        std::vector<archive::SurveySummary> surveys;
    };

    void Restart();
    void Append(std::vector<archive::SurveySummary> surveys);
    void Fail(const ArchiveFailure& failure);
    // Runs archive work for the current listing; an answer to an older listing is dropped.
    template <typename Result>
    void RunForListing(std::function<Result(archive::Archive&)> work,
                       std::function<void(Result)> done);
    void SetPending(int change);

    ArchiveWorker& m_worker;
    Listeners m_listeners;
    archive::SurveyListing m_listing;
    std::vector<archive::SurveySummary> m_rows;
    std::optional<std::int64_t> m_count;
    int m_generation = 0;  // which listing answers belong to
    bool m_fetching = false;
    bool m_atEnd = true;  // the last page has arrived, or the listing failed
    int m_pending = 0;
};
