#include "app/archive/ArchiveCommands.h"

#include <QDate>
#include <QMainWindow>
#include <QStatusBar>

#include "app/CVeltaDoc.h"
#include "app/MessageBoxService.h"
#include "app/archive/AddToArchiveDialog.h"
#include "app/archive/ArchiveSettingsStore.h"
#include "app/archive/ArchiveWorker.h"
#include "app/sheet/Download.h"

namespace {

constexpr int kStatusMs = 10000;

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

void ArchiveCommands::ShowStatus(const QString& text) {
    m_mainWindow.statusBar()->showMessage(text, kStatusMs);
}
