/*
 * Writes a reading sheet to a text file and keeps the path and title that go with it. Save, Save
 * As and SaveSheetAs all end in WriteSheet, which records the path, the recent-file entry and the
 * title after a successful write. Each title change then calls the observer, if one is set.
 */
#include "app/CVeltaDoc.h"

#include <QFileInfo>
#include <QPointer>

#include "app/CommandIds.h"
#include "app/FileDialogService.h"
#include "app/MessageBoxService.h"
#include "app/RecentFileList.h"
#include "app/sheet/Download.h"
#include "sheet/VeltaSession.h"

CVeltaDoc::CVeltaDoc(RecentFileList& recentFiles, VeltaSession& session)
    : m_recentFiles(recentFiles), m_session(session) {
    m_session.g_pDoc = this;
    OnCommand(ID_FILE_SAVE, [this] { DoFileSave(); });
    OnCommand(ID_FILE_SAVE_AS, [this] { DoSave(QString()); });
}

CVeltaDoc::~CVeltaDoc() {
    // Another document may have registered since; its pointer is left alone.
    if (m_session.g_pDoc == this) m_session.g_pDoc = nullptr;
}

void CVeltaDoc::OnNewDocument() {
    // With the path empty, the next Save asks for a name.
    m_strPathName.clear();
    SetTitle(QStringLiteral("TQ"));
}

void CVeltaDoc::SetTitle(const QString& title) {
    m_strTitle = title;
    if (m_titleObserver) m_titleObserver();
}

bool CVeltaDoc::WriteSheet(Download* sheet, const QString& path) {
    if (sheet == nullptr) {
        MessageBoxService::Show({QStringLiteral("You must first select somthing"), AppTitle(),
                                 MessageIcon::Warning, MessageButtons::Ok},
                                m_pDialogOwner);
        return false;
    }
    // A failed write leaves the earlier path and title in place for the next Save.
    if (!sheet->WriteDataFile(path)) return false;
    SetPathName(path);
    return true;
}

// The sheet is the one current when the command was given: closing the save dialog can bring
// the pointer over another sheet without the user moving it.
bool CVeltaDoc::DoSave(const QString& path) {
    // QPointer turns null if the sheet is deleted while the dialog is open; WriteSheet then shows
    // its message instead of using a dead pointer.
    const QPointer<Download> sheet = m_pSheet;
    QString target = path;
    if (target.isEmpty()) {
        const auto chosen = AskSavePath(QStringLiteral("Save As"));
        if (!chosen) return false;
        target = *chosen;
    }
    return WriteSheet(sheet.data(), target);
}

bool CVeltaDoc::SaveSheetAs(Download& sheet) {
    const auto chosen = AskSavePath(QStringLiteral("Save As - ") + sheet.Description());
    return chosen && WriteSheet(&sheet, *chosen);
}

// Save asks for a name while the document has none, or its file is gone or read-only.
bool CVeltaDoc::DoFileSave() {
    const QFileInfo file(m_strPathName);
    if (m_strPathName.isEmpty() || !file.exists() || !file.isWritable()) return DoSave(QString());
    return DoSave(m_strPathName);
}

std::optional<QString> CVeltaDoc::AskSavePath(const QString& title) const {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.title = title;
    request.filter = QStringLiteral("(*.txt)");
    request.patterns = {QStringLiteral("*.txt")};
    request.initialName = m_strTitle + QStringLiteral(".txt");
    request.defaultSuffix = QStringLiteral("txt");
    request.confirmOverwrite = true;
    return FileDialogService::Ask(request, m_pDialogOwner);
}

void CVeltaDoc::SetPathName(const QString& path) {
    // An absolute path keeps its meaning if the working directory changes: with /data as that
    // directory, "run1.txt" is kept as "/data/run1.txt" and the title becomes "run1.txt".
    m_strPathName = QFileInfo(path).absoluteFilePath();
    m_recentFiles.Add(m_strPathName);
    SetTitle(QFileInfo(path).fileName());
}
