/*
 * Shows the rates of a chosen job in a sortable table, with a chart of the selected location's
 * measurements below. Archive reads go through the worker and their replies continue the chain:
 * LoadJobs fills the job list, ComputeRates gets the table, ShowRates selects a row, and that
 * selection makes LoadTrend fetch the chart's history. Numbered requests let a late reply be
 * dropped when a newer request has been made. Exports and printing use the table held by the
 * model, not the controls.
 */
#include "app/archive/RatesWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "app/FileDialogService.h"
#include "app/MessageBoxService.h"
#include "app/archive/ArchiveWorker.h"
#include "app/archive/ExportFile.h"
#include "app/archive/RatesReportDocument.h"
#include "app/archive/RatesTableModel.h"
#include "app/archive/TrendChart.h"
#include "app/archive/WindowKeys.h"
#include "app/report/CMainFrame1.h"
#include "app/report/CWrapperView.h"
#include "archive/RatesWorkbook.h"

namespace {

const QString kIntervalKey = QStringLiteral("Archive/RatesMaxIntervalYears");
const QString kJobKey = QStringLiteral("Archive/RatesJob");
const QString kGeometryKey = QStringLiteral("Archive/RatesWindowGeometry");
constexpr int kIntervalPauseMs = 400;  // typing "15" asks once, not for 1 and 15

// Lightness runs from 0 to 255, so 128 splits the range in half.
bool IsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

archive::Date Today() {
    // Dates are day counts from 1 January 1970, so 2 January 1970 is 1.
    return archive::Date{static_cast<int>(QDate(1970, 1, 1).daysTo(QDate::currentDate()))};
}

void ShowStop(const QString& text, QWidget* owner) {
    MessageBoxService::Show({text, AppTitle(), MessageIcon::Stop, MessageButtons::Ok}, owner);
}

std::filesystem::path PathOf(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

}  // namespace

RatesWindow::RatesWindow(ArchiveWorker& worker, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_worker(worker),
      m_model(new RatesTableModel(this)),
      m_chart(new TrendChart) {
    // Closing destroys the window, so it must be created with new and not used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rates"));
    m_status = new QLabel;
    m_table = new QTableView;
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSortingEnabled(true);
    // Sorts through the view rather than the model so that the header's arrow agrees with the
    // order. The shortest remaining life comes first.
    m_table->sortByColumn(RatesTableModel::RemainingLifeColumn, Qt::AscendingOrder);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    // Must follow setModel, which gives the view a new selection model; a connection to the
    // earlier one would not fire.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { LoadTrend(); });

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_table);
    splitter->addWidget(m_chart);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    m_chart->setMinimumHeight(240);
    splitter->setSizes({330, 330});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeControls());
    layout->addWidget(MakeLegend());
    layout->addWidget(splitter, 1);
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this,
            &QWidget::close);
    ClaimKey(*this, QKeySequence::Print, [this] { Print(); });
    // With nothing stored yet the byte array is empty, restoreGeometry returns false and the
    // default size applies.
    if (!restoreGeometry(QSettings().value(kGeometryKey).toByteArray())) resize(1000, 720);
    // Needs the swatches that MakeLegend has created. LoadJobs comes last because it uses the
    // status label and, through its reply, the other controls.
    FollowLook();
    LoadJobs();
}

QWidget* RatesWindow::MakeControls() {
    auto* controls = new QWidget;
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    m_jobs = new QComboBox;
    m_jobs->setMinimumContentsLength(16);
    auto* jobLabel = new QLabel(QStringLiteral("&Job:"));
    jobLabel->setBuddy(m_jobs);
    m_interval = new QDoubleSpinBox;
    m_interval->setRange(0.5, 50);
    m_interval->setDecimals(1);
    m_interval->setSingleStep(0.5);
    m_interval->setSuffix(QStringLiteral(" years"));
    // Set after the range, which clamps a stored value to 0.5 to 50, and before valueChanged is
    // connected, so that opening the window neither writes the setting nor starts the timer.
    m_interval->setValue(
        QSettings().value(kIntervalKey, archive::kDefaultMaxIntervalYears).toDouble());
    auto* intervalLabel = new QLabel(QStringLiteral("Maximum &interval:"));
    intervalLabel->setBuddy(m_interval);
    m_intervalPause = new QTimer(this);
    m_intervalPause->setSingleShot(true);
    m_intervalPause->setInterval(kIntervalPauseMs);
    connect(m_intervalPause, &QTimer::timeout, this, [this] { ComputeRates(); });
    connect(m_interval, &QDoubleSpinBox::valueChanged, this, [this](double years) {
        QSettings().setValue(kIntervalKey, years);
        // start() on a running timer begins the pause again, so the rates are computed once the
        // value has rested.
        m_intervalPause->start();
    });
    // activated fires for the user's choice and not for changes made in code, so filling the list
    // in ShowJobs does not overwrite the remembered job.
    connect(m_jobs, &QComboBox::activated, this, [this] {
        QSettings().setValue(kJobKey, m_jobs->currentText());
        ComputeRates();
    });

    row->addWidget(jobLabel);
    row->addWidget(m_jobs);
    row->addSpacing(12);
    row->addWidget(intervalLabel);
    row->addWidget(m_interval);
    row->addStretch();
    // Pairs each button's text with the member function it runs; a new action needs just another
    // entry here.
    const struct {
        const char* text;
        void (RatesWindow::*action)();
    } buttons[] = {{"Export &CSV...", &RatesWindow::ExportCsv},
                   {"Export &Excel...", &RatesWindow::ExportExcel},
                   {"Print Pre&view", &RatesWindow::PrintPreview},
                   {"&Print...", &RatesWindow::Print}};
    for (const auto& button : buttons) {
        auto* push = new QPushButton(QString::fromUtf8(button.text));
        push->setAutoDefault(false);
        connect(push, &QPushButton::clicked, this, button.action);
        row->addWidget(push);
    }
    return controls;
}

QWidget* RatesWindow::MakeLegend() {
    auto* legend = new QWidget;
    auto* row = new QHBoxLayout(legend);
    row->setContentsMargins(0, 0, 0, 0);
    // These texts must stay in the order of the flags array in FollowLook, which colours the
    // swatches by position; a further text needs a further flag there.
    for (const char* text : {"Below t-min", "Growth", "Short interval (under 183 days)"}) {
        auto* swatch = new QLabel;
        swatch->setFixedSize(14, 14);
        // A label does not paint its background by itself; this makes it fill with the palette's
        // Window colour, which FollowLook sets.
        swatch->setAutoFillBackground(true);
        m_legendSwatches << swatch;
        row->addWidget(swatch);
        row->addWidget(new QLabel(QString::fromUtf8(text)));
        row->addSpacing(12);
    }
    row->addStretch();
    row->addWidget(m_status);
    return legend;
}

CMainFrame1* RatesWindow::Preview() const { return m_preview; }

void RatesWindow::closeEvent(QCloseEvent* event) {
    QSettings().setValue(kGeometryKey, saveGeometry());
    QWidget::closeEvent(event);
}

void RatesWindow::changeEvent(QEvent* event) {
    // Recolours the rows and the legend when the system or application switches between light and
    // dark while the window is open.
    if (event->type() == QEvent::PaletteChange) FollowLook();
    QWidget::changeEvent(event);
}

void RatesWindow::FollowLook() {
    const bool dark = IsDark(palette());
    m_model->SetDarkLook(dark);
    const RatesTableModel::Flag flags[] = {RatesTableModel::Flag::BelowTmin,
                                           RatesTableModel::Flag::Growth,
                                           RatesTableModel::Flag::ShortInterval};
    for (int i = 0; i < m_legendSwatches.size(); ++i) {
        QPalette colours = m_legendSwatches[i]->palette();
        colours.setColor(QPalette::Window, RatesTableModel::FlagColour(flags[i], dark));
        m_legendSwatches[i]->setPalette(colours);
    }
}

void RatesWindow::BeginWait() {
    // Counts the pending requests, because rates and a trend can be under way together. The cursor
    // changes at the first and goes back when the count returns to 0, so each BeginWait needs
    // exactly one EndWait, whether the request succeeds or fails.
    if (m_busy++ == 0) setCursor(Qt::BusyCursor);
}

void RatesWindow::EndWait() {
    if (--m_busy == 0) unsetCursor();
}

void RatesWindow::ShowFailure(const ArchiveFailure& failure) {
    // Ends the wait for the failed request, so a failure callback must not call EndWait as well.
    // It comes before the message box so that the busy cursor is not left on while the user reads.
    EndWait();
    m_status->setText(QStringLiteral("The archive could not be read."));
    ShowStop(SentenceOf(failure), this);
}

std::string RatesWindow::ChosenJob() const { return m_jobs->currentText().toStdString(); }

void RatesWindow::LoadJobs() {
    BeginWait();
    m_status->setText(QStringLiteral("Reading the archive..."));
    m_worker.Run<std::vector<std::string>>(
        this, [](archive::Archive& archive) { return archive.JobNames(); },
        [this](std::vector<std::string> names) {
            EndWait();
            ShowJobs(names);
        },
        [this](const ArchiveFailure& failure) { ShowFailure(failure); });
}

void RatesWindow::ShowJobs(const std::vector<std::string>& names) {
    m_jobs->clear();
    for (const std::string& name : names) m_jobs->addItem(QString::fromStdString(name));
    // findText gives -1 for a job that is gone or was not stored; the list then stays on its first
    // entry, which became current when it was added.
    const int remembered = m_jobs->findText(QSettings().value(kJobKey).toString());
    if (remembered >= 0) m_jobs->setCurrentIndex(remembered);
    // Called directly, since changing the list in code does not raise activated. With no names it
    // leads to the empty-archive message.
    ComputeRates();
}

void RatesWindow::ComputeRates() {
    // The interval is read below, so a pause still running would only compute the same rates
    // again.
    m_intervalPause->stop();
    // Raised before the check for an empty job, so that a reply still on its way cannot fill the
    // table afterwards.
    const int request = ++m_ratesRequest;
    const std::string job = ChosenJob();
    if (job.empty()) {
        // An empty table has no job name, which makes HasRates refuse exports and printing.
        m_model->SetTable({});
        m_chart->ShowNothing(QStringLiteral("No location to show."));
        m_status->setText(QStringLiteral("The archive has no jobs yet: add a survey to it first."));
        return;
    }
    BeginWait();
    m_status->setText(QStringLiteral("Computing the rates..."));
    const double years = m_interval->value();
    m_worker.Run<archive::RatesTable>(
        this,
        [job, years](archive::Archive& archive) {
            return archive::ComputeRatesTable(archive, job, years);
        },
        [this, request](archive::RatesTable table) {
            // Runs for outdated replies too, or the wait count would not return to 0. If request 4
            // is pending when request 5 is made, reply 4 ends its wait here and its table is
            // dropped.
            EndWait();
            if (request == m_ratesRequest) ShowRates(std::move(table));
        },
        [this](const ArchiveFailure& failure) { ShowFailure(failure); });
}

// The location selected before stays selected when it is still there (a new interval, say).
void RatesWindow::ShowRates(archive::RatesTable table) {
    // The id must be read before SetTable, whose reset clears the current index. The row number
    // would not do, as new rates can sort the location elsewhere.
    const QModelIndex selected = m_table->currentIndex();
    const QString selectedId =
        selected.isValid() ? m_model->index(selected.row(), 0).data().toString() : QString();
    // Taken before the table is moved into the model.
    const std::size_t count = table.rows.size();
    m_model->SetTable(std::move(table));
    m_status->setText(count == 1 ? QStringLiteral("1 location")
                                 : QStringLiteral("%1 locations").arg(count));
    if (count == 0) {
        m_chart->ShowNothing(QStringLiteral("The job has no locations."));
        return;
    }
    const QModelIndexList same =
        m_model->match(m_model->index(0, 0), Qt::DisplayRole, selectedId, 1, Qt::MatchExactly);
    // The reset left no current row, so this counts as a change of row even for the same location
    // and makes LoadTrend redraw the chart with the new rates.
    m_table->setCurrentIndex(same.isEmpty() ? m_model->index(0, 0) : same.first());
}

void RatesWindow::LoadTrend() {
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid()) return;
    // The row, units and job name are copied because the model may hold another table by the time
    // the reply arrives.
    const archive::RatesRow row = m_model->RowAt(current.row());
    const archive::Units units = m_model->Table().job.units;
    const std::string job = m_model->Table().job.name;
    // Moving quickly through the rows starts several reads; the chart shows the one asked for
    // last.
    const int request = ++m_trendRequest;
    BeginWait();
    m_worker.Run<std::vector<archive::DatedThickness>>(
        this,
        [job, id = row.location.id](archive::Archive& archive) {
            std::vector<archive::DatedThickness> history;
            archive.ForEachMeasurement(job, [&](const archive::LocationMeasurement& measurement) {
                // The archive walks all the job's measurements, so those of other locations are
                // filtered out here.
                if (measurement.location == id) {
                    history.push_back({measurement.date, measurement.thickness, measurement.text});
                }
            });
            return history;
        },
        [this, request, row, units](std::vector<archive::DatedThickness> history) {
            EndWait();
            if (request == m_trendRequest) {
                m_chart->ShowLocation(row.location, units, history, row.rates);
            }
        },
        [this](const ArchiveFailure& failure) {
            m_chart->ShowNothing(QStringLiteral("The measurements could not be read."));
            ShowFailure(failure);
        });
}

bool RatesWindow::HasRates() {
    // Tests the table rather than the job list: the list can already name a job whose rates have
    // not arrived.
    if (!m_model->Table().job.name.empty()) return true;
    ShowStop(QStringLiteral("There are no rates yet. Choose a job of the archive first."), this);
    return false;
}

void RatesWindow::ExportCsv() {
    if (!HasRates()) return;
    // The name comes from the table being written, so the suggested file name matches its contents
    // even while another job is being computed. Job "A1" suggests "A1-rates.csv".
    const QString job = QString::fromStdString(m_model->Table().job.name);
    const std::optional<QString> path =
        FileDialogService::Ask({FileDialogRequest::Kind::Save,
                                QStringLiteral("Export Rates as CSV"),
                                QStringLiteral("CSV files (*.csv)"),
                                {QStringLiteral("*.csv")},
                                job + QStringLiteral("-rates.csv"),
                                QStringLiteral("csv"),
                                true},
                               this);
    if (!path) return;
    if (const auto reason =
            WriteExportFile(*path, archive::FormatRatesCsv(m_model->Table()), this)) {
        ShowStop(QStringLiteral("The rates were not exported to \"%1\": %2. Choose another file "
                                "or folder and export again.")
                     .arg(*path, *reason),
                 this);
    }
}

void RatesWindow::ExportExcel() {
    if (!HasRates()) return;
    const QString job = QString::fromStdString(m_model->Table().job.name);
    const std::optional<QString> path =
        FileDialogService::Ask({FileDialogRequest::Kind::Save,
                                QStringLiteral("Export Rates as Excel Workbook"),
                                QStringLiteral("Excel workbooks (*.xlsx)"),
                                {QStringLiteral("*.xlsx")},
                                job + QStringLiteral("-rates.xlsx"),
                                QStringLiteral("xlsx"),
                                true},
                               this);
    if (!path) return;
    const std::string reason = archive::WriteRatesWorkbook(PathOf(*path), m_model->Table());
    // Success is an empty text here, whereas WriteExportFile reports it by returning no reason.
    if (!reason.empty()) {
        ShowStop(
            QStringLiteral("The rates were not exported: %1.").arg(QString::fromStdString(reason)),
            this);
    }
}

void RatesWindow::PrintPreview() {
    if (!HasRates()) return;
    // An open preview is brought forward as it is, with the rates and order it was opened with;
    // close it to preview newer ones.
    if (m_preview && m_preview->isVisible()) {
        m_preview->raise();
        m_preview->activateWindow();
        return;
    }
    // Uses ShownTable, so the pages follow the sorting on screen, unlike the exports, which write
    // Table().
    m_preview = new CMainFrame1(
        this, RatesReportDocument(RatesReportContentsOf(m_model->ShownTable(), Today())));
    // A frame that did not enter preview is closed without being shown.
    if (!m_preview->IsPreviewing()) {
        m_preview->ClosePreview();
        return;
    }
    m_preview->show();
}

// The print view prints through the same dialog and pages as the preview's Print button.
void RatesWindow::Print() {
    if (!HasRates()) return;
    // A local object: the view and its document are destroyed when OnFilePrint returns.
    CWrapperView printView(
        RatesReportDocument(RatesReportContentsOf(m_model->ShownTable(), Today())), this);
    printView.OnFilePrint();
}
