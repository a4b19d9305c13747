// Figures of the archive's History window on 100,000 surveys (one measurement each, imported
// through the core as a measurements file): the time from the window's creation to its first
// rows drawn, and the time of each page of the listing sorted by each column, read to its end. Run
// by scripts/measure-history.sh on a Release tree. `history_bench --show` shows the window on that
// archive instead, until it is closed (for a look at it, and the screenshot in docs/images).
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/archive/ArchiveWorker.h"
#include "app/archive/HistoryWindow.h"
#include "archive/ImportMeasurements.h"
#include "archive/MeasurementsCsv.h"
#include "archive/OpenArchive.h"

namespace {

constexpr int kSurveys = 100000;
constexpr int kRuns = 7;

void FillArchive(const std::string& path) {
    std::string csv = std::string(archive::kMeasurementsHeader) + "\n";
    for (int i = 0; i < kSurveys; ++i) {
        csv += "Job " + std::to_string(i % 100) + ",TML-1,1,1,12,9,mm," +
               archive::FormatIsoDate(archive::Date{i / 100}) + ",10.5,Operator " +
               std::to_string(i % 7) + "\n";
    }
    auto archive = archive::OpenArchive(path, archive::OpenMode::CreateIfMissing);
    archive::ImportMeasurements(*archive, csv);
}

// Paints of the table's rows are counted as they happen.
class FirstRowsDrawn : public QObject {
  public:
    explicit FirstRowsDrawn(QTableView& table) : m_table(table) {
        table.viewport()->installEventFilter(this);
    }
    bool drawn = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_table.model()->rowCount() == 0) return false;
        // Draw now, so the time includes the rows' painting.
        m_table.viewport()->removeEventFilter(this);
        QApplication::sendEvent(watched, event);
        drawn = true;
        return true;
    }

  private:
    QTableView& m_table;
};

double MillisecondsToFirstRows(const std::string& path) {
    QElapsedTimer clock;
    clock.start();
    ArchiveWorker worker(path);
    HistoryWindow window(worker, {}, nullptr);
    FirstRowsDrawn watch(*window.Table());
    window.show();
    while (!watch.drawn) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work>
double MedianMilliseconds(const Work& work) {
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return Median(times);
}

// Every page of the listing in turn, as a table scrolled to its end asks for them.
std::vector<double> PageMilliseconds(archive::Archive& archive,
                                     const archive::SurveyListing& listing) {
    std::vector<double> times;
    std::optional<archive::SurveySummary> after;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<archive::SurveySummary> page =
            archive.ListSurveyPage(listing, after, HistoryModel::kPageSize);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (page.size() < static_cast<std::size_t>(HistoryModel::kPageSize)) return times;
        after = page.back();
    }
}

void PrintPageFigures(const std::string& path) {
    auto archive = archive::OpenArchive(path, archive::OpenMode::Existing);
    std::printf("CountSurveys: %.2f ms; with a filter (\"Job 7\"): %.2f ms\n",
                MedianMilliseconds([&] { archive->CountSurveys(""); }),
                MedianMilliseconds([&] { archive->CountSurveys("Job 7"); }));
    const std::pair<archive::SurveyColumn, const char*> columns[] = {
        {archive::SurveyColumn::Id, "survey"},
        {archive::SurveyColumn::Job, "job"},
        {archive::SurveyColumn::Date, "date"},
        {archive::SurveyColumn::Operator, "operator"},
        {archive::SurveyColumn::Readings, "readings"}};
    std::printf("pages of %d read to the end, ms:  first  median  slowest  all pages\n",
                HistoryModel::kPageSize);
    for (const auto& [column, name] : columns) {
        for (const bool descending : {false, true}) {
            const std::vector<double> times = PageMilliseconds(*archive, {"", column, descending});
            double total = 0;
            for (double time : times) total += time;
            std::printf("  by %-8s %-10s %13.2f %7.2f %8.2f %10.1f\n", name,
                        descending ? "descending" : "ascending", times.front(), Median(times),
                        *std::max_element(times.begin(), times.end()), total);
        }
    }
    const std::vector<double> filtered =
        PageMilliseconds(*archive, {"operator 3", archive::SurveyColumn::Date, false});
    std::printf("  filtered (\"operator 3\") by date: first %.2f, median %.2f ms\n",
                filtered.front(), Median(filtered));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir folder;
    // The window's remembered settings stay in the scratch folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    const std::string path = folder.filePath(QStringLiteral("history.sqlite")).toStdString();
    FillArchive(path);
    if (application.arguments().contains(QStringLiteral("--show"))) {
        ArchiveWorker worker(path);
        HistoryWindow window(worker, {}, nullptr);
        window.show();
        return application.exec();
    }

    std::vector<double> opens;
    for (int run = 0; run < kRuns; ++run) opens.push_back(MillisecondsToFirstRows(path));
    std::printf(
        "History on %d surveys, creation to first rows drawn: median %.1f ms (%d runs, "
        "first %.1f ms)\n",
        kSurveys, Median(opens), kRuns, opens.front());
    PrintPageFigures(path);
    return 0;
}
