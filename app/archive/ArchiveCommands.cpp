/*
 * Carries out the archive commands of the main window: adding sheets, opening stored surveys and
 * showing the history, locations and rates windows. Archive access goes through one worker, which
 * runs a function on the archive and hands the result to a callback. The window commands first
 * pass WhenConnected, which tries a shared archive and asks for a password if needed. Sheets can
 * close while the worker is busy, so callbacks reach them through a QPointer.
 */
#include "app/archive/ArchiveCommands.h"

#include <QApplication>
#include <QDate>
#include <QMainWindow>
#include <QStatusBar>
#include <filesystem>

#include "acquisition/DataFile.h"
#include "app/CVeltaDoc.h"
#include "app/MessageBoxService.h"
#include "app/SheetOpener.h"
#include "app/archive/AddToArchiveDialog.h"
#include "app/archive/ArchivePassword.h"
#include "app/archive/ArchiveSettingsDialog.h"
#include "app/archive/ArchiveSettingsStore.h"
#include "app/archive/ArchiveWorker.h"
#include "app/archive/HistoryWindow.h"
#include "app/archive/LocationsEditor.h"
#include "app/archive/RatesWindow.h"
#include "app/sheet/Download.h"
#include "archive/OpenArchive.h"
#include "archive/SurveyDataFile.h"

namespace {

constexpr int kStatusMs = 10000;

// The units of the job that holds a survey with the readings and header of `opened`.
std::optional<archive::Units> UnitsOfStoredSurvey(archive::Archive& archive,
                                                  const archive::Survey& opened) {
    // Only the job named in the opened header is searched. Its surveys are loaded one after
    // another until header and readings both match, so the time grows with the number of surveys.
    // No job or no match gives an empty result.
    const std::optional<archive::Job> job = archive.FindJob(opened.header.jobName);
    if (!job) return std::nullopt;
    for (const archive::SurveySummary& summary : archive.ListSurveys(job->name)) {
        const std::optional<archive::Survey> stored = archive.LoadSurvey(summary.id);
        if (stored && stored->header == opened.header && stored->readings == opened.readings) {
            return job->units;
        }
    }
    return std::nullopt;
}

}  // namespace

ArchiveCommands::ArchiveCommands(QMainWindow& mainWindow, CVeltaDoc& doc)
    : m_mainWindow(mainWindow),
      m_doc(doc),
      m_worker(std::make_unique<ArchiveWorker>(DesktopArchiveUrl())) {}

ArchiveCommands::~ArchiveCommands() = default;

void ArchiveCommands::AddCurrentSheet() {
    Download* sheet = m_doc.m_pSheet;
    if (sheet == nullptr || !sheet->HoldsReadings()) {
        MessageBoxService::Show(
            {QStringLiteral("There is no sheet with readings to add. Download from the gauge or "
                            "open a data file, click its sheet, then use Add Sheet to Archive "
                            "again."),
             AppTitle(), MessageIcon::Information, MessageButtons::Ok},
            &m_mainWindow);
        return;
    }
    AddSheet(*sheet);
}

void ArchiveCommands::AddDownloadedSheet(Download& sheet) { AddSheet(sheet); }

void ArchiveCommands::AddSheet(Download& sheet) {
    AddToArchiveDialog::Actions actions;
    // The actions capture this object, so it must outlive the dialog.
    actions.added = [this](const QString& status) { ShowStatus(status); };
    actions.defineLocations = [this](const QString& job) { ShowLocations(job); };
    auto* dialog =
        new AddToArchiveDialog(*m_worker, sheet, QDate::currentDate(), actions, &m_mainWindow);
    // show() returns at once and no pointer to the dialog is kept, so the dialog has to delete
    // itself on closing. Being application modal, it still blocks the other windows meanwhile.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void ArchiveCommands::LearnUnitsOf(Download& sheet) {
    const archive::ArchiveUrl url = archive::ParseArchiveUrl(m_worker->Url());
    // Without a database file there is no survey to match, so the archive is left alone.
    if (url.kind == archive::ArchiveKind::Sqlite && !std::filesystem::exists(url.target)) return;
    // The sheet goes through the data file format, which gives it the same Survey form that the
    // comparison with stored surveys needs.
    const archive::Survey opened =
        archive::SurveyFromDataFile(FormatDataFile(sheet.Model().Contents()));
    QPointer<Download> target(&sheet);
    m_worker->Run<std::optional<archive::Units>>(
        &sheet,
        [opened](archive::Archive& archive) { return UnitsOfStoredSurvey(archive, opened); },
        [target](std::optional<archive::Units> units) {
            // By now the sheet may be closed, or its units may have become known some other way;
            // known units are not overwritten.
            if (!units || target == nullptr || target->Model().Units()) return;
            target->Model().SetUnits(ReadingUnitsOfJob(*units));
        },
        [](const ArchiveFailure&) {});
}

void ArchiveCommands::ShowHistory() {
    WhenConnected([this] {
        HistoryWindow::ShowFor(
            *m_worker, [this](const archive::Survey& survey) { OpenSurvey(survey); },
            &m_mainWindow);
    });
}

// The sheet shows the survey's data file; its units are its job's.
void ArchiveCommands::OpenSurvey(const archive::Survey& survey) {
    // The sheet opens straight away and gets its units later, when the worker has looked up the
    // job. If the job is not found, the units stay as they are.
    Download* sheet = OpenSheetFromSurvey(m_mainWindow, m_doc, survey);
    if (sheet == nullptr) return;
    QPointer<Download> target(sheet);
    m_worker->Run<std::optional<archive::Units>>(
        sheet,
        [job = survey.job](archive::Archive& archive) -> std::optional<archive::Units> {
            const auto found = archive.FindJob(job);
            return found ? std::optional(found->units) : std::nullopt;
        },
        [target](std::optional<archive::Units> units) {
            if (units && target != nullptr) target->Model().SetUnits(ReadingUnitsOfJob(*units));
        },
        [](const ArchiveFailure&) {});
}

void ArchiveCommands::ShowLocations(const QString& job) {
    WhenConnected([this, job] {
        // The editor is created on first use and shown again after that, so repeated commands do
        // not pile up windows.
        if (m_locations == nullptr) {
            m_locations = new LocationsEditor(
                *m_worker,
                [this]() -> const SheetModel* {
                    // Evaluated at each call, so the editor sees the sheet that is current then,
                    // or null when there is none.
                    return m_doc.m_pSheet != nullptr ? &m_doc.m_pSheet->Model() : nullptr;
                },
                &m_mainWindow);
        }
        // An empty name means no particular job was asked for, and the editor keeps what it shows.
        if (!job.isEmpty()) m_locations->ShowJob(job);
        m_locations->show();
        m_locations->raise();
        m_locations->activateWindow();
    });
}

void ArchiveCommands::ShowRates() {
    WhenConnected([this] {
        if (m_rates == nullptr) m_rates = new RatesWindow(*m_worker, &m_mainWindow);
        m_rates->show();
        m_rates->raise();
        m_rates->activateWindow();
    });
}

void ArchiveCommands::EditSettings() {
    // Changed settings may point to another archive, so the next window command has to try the
    // connection again.
    if (EditArchiveSettings(&m_mainWindow, *m_worker)) m_connected = false;
}

// Runs the action at once if a connection has already worked, or if the worker is not using the
// shared archive of the settings. Otherwise the action waits for the result of a trial query.
void ArchiveCommands::WhenConnected(std::function<void()> then) {
    const archive::ArchiveSetting setting = LoadArchiveSetting();
    const bool sharedOfSettings = setting.place == archive::ArchiveSetting::Place::Shared &&
                                  m_worker->Url() == archive::UrlOfSetting(setting);
    if (m_connected || !sharedOfSettings) return then();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The names themselves are not used; reading them shows whether the archive can be reached.
    // The busy cursor is taken back in both callbacks, before any window or question appears.
    m_worker->Run<int>(
        this, [](archive::Archive& archive) { return int(archive.JobNames().size()); },
        [this, then](int) {
            QApplication::restoreOverrideCursor();
            m_connected = true;
            then();
        },
        [this, then, setting](const ArchiveFailure& failure) {
            QApplication::restoreOverrideCursor();
            // The connected flag stays false here, so the next command tries again.
            if (!WantsPassword(failure)) return then();  // the window tells the failure
            const QString name = QString::fromStdString(
                setting.database.empty() ? setting.service : setting.database);
            // If the user cancels, the action is dropped and no window opens. With a password, the
            // worker gets a new URL and WhenConnected decides afresh.
            if (const auto password = AskArchivePassword(&m_mainWindow, name)) {
                m_worker->SetUrl(archive::UrlOfSetting(setting, *password));
                WhenConnected(then);
            }
        });
}

void ArchiveCommands::ShowStatus(const QString& text) {
    m_mainWindow.statusBar()->showMessage(text, kStatusMs);
}
