#include "app/archive/ArchiveCommands.h"

#include <QDate>
#include <QMainWindow>
#include <QStatusBar>
#include <filesystem>

#include "acquisition/DataFile.h"
#include "app/CVeltaDoc.h"
#include "app/MessageBoxService.h"
#include "app/archive/AddToArchiveDialog.h"
#include "app/archive/ArchiveSettingsStore.h"
#include "app/archive/ArchiveWorker.h"
#include "app/sheet/Download.h"
#include "archive/OpenArchive.h"
#include "archive/SurveyDataFile.h"

namespace {

constexpr int kStatusMs = 10000;

// The units of the job that holds a survey with the readings and header of `opened`.
std::optional<archive::Units> UnitsOfStoredSurvey(archive::Archive& archive,
                                                  const archive::Survey& opened) {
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
    actions.added = [this](const QString& status) { ShowStatus(status); };
    auto* dialog =
        new AddToArchiveDialog(*m_worker, sheet, QDate::currentDate(), actions, &m_mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void ArchiveCommands::LearnUnitsOf(Download& sheet) {
    const archive::ArchiveUrl url = archive::ParseArchiveUrl(m_worker->Url());
    if (url.kind == archive::ArchiveKind::Sqlite && !std::filesystem::exists(url.target)) return;
    const archive::Survey opened =
        archive::SurveyFromDataFile(FormatDataFile(sheet.Model().Contents()));
    QPointer<Download> target(&sheet);
    m_worker->Run<std::optional<archive::Units>>(
        &sheet,
        [opened](archive::Archive& archive) { return UnitsOfStoredSurvey(archive, opened); },
        [target](std::optional<archive::Units> units) {
            if (!units || target == nullptr || target->Model().Units()) return;
            target->Model().SetUnits(ReadingUnits{
                *units == archive::Units::Inches ? kUnitsInches : kUnitsMillimetres, std::nullopt});
        },
        [](const ArchiveFailure&) {});
}

void ArchiveCommands::ShowStatus(const QString& text) {
    m_mainWindow.statusBar()->showMessage(text, kStatusMs);
}
