/*
 * Turns a data file or an archived survey into a new reading sheet. The entry points differ in
 * where the data comes from and meet in ShowInNewSheet, which either reports an unusable result or
 * builds, places and shows the sheet. Both loading routes call CaptureMainWindowRect first, then
 * load, then create the sheet. Readings that load also replace the session's ReadingGrid.
 */
#include "app/SheetOpener.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QStatusBar>

#include "acquisition/DataFile.h"
#include "app/CVeltaDoc.h"
#include "app/FileDialogService.h"
#include "app/MainWindowRect.h"
#include "app/MessageBoxService.h"
#include "app/archive/SurveyNames.h"
#include "app/sheet/Download.h"
#include "archive/SurveyDataFile.h"
#include "sheet/VeltaSession.h"

namespace {

constexpr int kOpenedSheetWidth = 650;
constexpr int kOpenedSheetHeight = 500;

std::optional<QString> AskOpenPath(QWidget* owner) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.title = QStringLiteral("Open");
    request.filter = QStringLiteral("所有文件(*.*)");
    request.patterns = {QStringLiteral("*")};  // also names without a dot
    return FileDialogService::Ask(request, owner);
}

void ReportUnusableFile(const LoadResult& result, QWidget* owner) {
    // A file that is no data file gets a fixed text and caption; other failures show the loader's
    // own message under the application title.
    if (result.status == LoadStatus::NotADataFile) {
        MessageBoxService::Show({QString::fromStdWString(kInvalidDataFileText),
                                 QString::fromStdWString(kInvalidDataFileCaption),
                                 MessageIcon::Stop, MessageButtons::Ok},
                                owner);
        return;
    }
    MessageBoxService::Show({QString::fromStdWString(result.message), AppTitle(), MessageIcon::Stop,
                             MessageButtons::Ok},
                            owner);
}

// What File Open does with a file it has read into the ReadingGrid; `origin` names the sheet.
// Returns the new sheet, or null when the file cannot be used.
Download* ShowInNewSheet(QMainWindow& mainWindow, CVeltaDoc& doc, const LoadResult& result,
                         const QString& origin) {
    // Checked before the sheet is made, because a sheet created for a failed load would stay
    // behind as a child of the main window.
    if (!result.Usable()) {
        ReportUnusableFile(result, &mainWindow);
        return nullptr;
    }
    // Sheets live until the program ends, as the main window's children keep them.
    auto* sheet = new Download(&doc, &mainWindow);
    sheet->Model().ShowFile(result.contents, result.headerLoaded);
    sheet->MarkHeldIn(origin);
    sheet->PlaceBelowMainWindow(kOpenedSheetWidth, kOpenedSheetHeight);
    sheet->show();
    sheet->ShowOpenedFileStatistics();
    // An incomplete file that gets this far is usable: its sheet opens as usual, and the message
    // goes to the status bar instead of a box that would need an answer.
    if (result.status == LoadStatus::Incomplete) {
        mainWindow.statusBar()->showMessage(QString::fromStdWString(result.message));
    }
    return sheet;
}

}  // namespace

Download* OpenSheetFromFile(QMainWindow& mainWindow, CVeltaDoc& doc) {
    const auto path = AskOpenPath(&mainWindow);
    return path ? OpenSheetFromPath(mainWindow, doc, *path) : nullptr;
}

Download* OpenSheetFromPath(QMainWindow& mainWindow, CVeltaDoc& doc, const QString& path) {
    CaptureMainWindowRect(mainWindow, doc.Session());
    // The sheet is named after the file without its directory, so /data/run.dat gives run.dat.
    return ShowInNewSheet(mainWindow, doc, LoadDataFileIntoGrid(path.toStdWString(), doc.Session()),
                          QFileInfo(path).fileName());
}

Download* OpenSheetFromSurvey(QMainWindow& mainWindow, CVeltaDoc& doc,
                              const archive::Survey& survey) {
    CaptureMainWindowRect(mainWindow, doc.Session());
    const std::string bytes = archive::DataFileOfSurvey(survey);
    LoadResult result = ParseDataFile(bytes);
    // ParseDataFile is given no session, so the grid is filled here, and only on success: a survey
    // that cannot be parsed leaves the previous readings in place.
    if (result.Usable()) doc.Session().ReadingGrid = result.contents.readings;
    return ShowInNewSheet(mainWindow, doc, result, SurveyName(survey));
}
