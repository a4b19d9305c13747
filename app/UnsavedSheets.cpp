/*
 * Filters the main window's sheets, puts them into one question and maps the answer to whether the
 * program may end. The list is taken once, before the question is shown, so the sheets named in
 * the text are the ones saved afterwards.
 */
#include "app/UnsavedSheets.h"

#include <QWidget>

#include "app/CVeltaDoc.h"
#include "app/MessageBoxService.h"
#include "app/sheet/Download.h"

namespace {

QString UnsavedSheetsQuestion(const QList<Download*>& sheets) {
    // The wording follows the count: one sheet gives "This sheet" and "Save it", two give "These
    // sheets" and "Save them". The caller has already ruled out an empty list.
    const bool one = sheets.size() == 1;
    QString text = one ? QStringLiteral("This sheet holds readings that were not saved:\n")
                       : QStringLiteral("These sheets hold readings that were not saved:\n");
    for (const Download* sheet : sheets) text += QStringLiteral("\n    ") + sheet->Description();
    return text + (one ? QStringLiteral("\n\nSave it") : QStringLiteral("\n\nSave them")) +
           QStringLiteral(
               " before Velta ends? Discard throws the readings away; Cancel keeps Velta open as "
               "it is.");
}

}  // namespace

QList<Download*> UnsavedSheets(const QWidget& mainWindow) {
    QList<Download*> unsaved;
    for (Download* sheet : SheetsOf(mainWindow)) {
        if (sheet->HasUnsavedChanges()) unsaved.append(sheet);
    }
    return unsaved;
}

// A sheet whose Save As was cancelled or failed stops the round: the program stays open, with
// the sheets saved so far no longer asked about.
bool MayEndWithSheetsOf(QWidget& mainWindow, CVeltaDoc& doc) {
    const QList<Download*> sheets = UnsavedSheets(mainWindow);
    if (sheets.isEmpty()) return true;
    const MessageResult answer =
        MessageBoxService::Show({UnsavedSheetsQuestion(sheets), AppTitle(), MessageIcon::Warning,
                                 MessageButtons::SaveDiscardCancel},
                                &mainWindow);
    if (answer == MessageResult::Discard) return true;
    // Any answer other than Discard or Save counts as Cancel, so an unexpected one keeps the
    // program open and the readings in memory.
    if (answer != MessageResult::Save) return false;
    for (Download* sheet : sheets) {
        if (!doc.SaveSheetAs(*sheet)) return false;
    }
    return true;
}
