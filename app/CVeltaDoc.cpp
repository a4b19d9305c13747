#include "app/CVeltaDoc.h"

#include <QFileInfo>

#include "acquisition/SharedState.h"
#include "app/CommandIds.h"
#include "app/FileDialogService.h"
#include "app/MessageBoxService.h"
#include "app/RecentFileList.h"
#include "app/sheet/Download.h"

CVeltaDoc::CVeltaDoc(RecentFileList& recentFiles) : m_recentFiles(recentFiles) {
    g_pDoc = this;
    OnCommand(ID_FILE_SAVE, [this] { DoFileSave(); });
    OnCommand(ID_FILE_SAVE_AS, [this] { DoSave(QString()); });
}

CVeltaDoc::~CVeltaDoc() {
    if (g_pDoc == this) g_pDoc = nullptr;
}

void CVeltaDoc::OnNewDocument() {
    m_strPathName.clear();
    SetTitle(QStringLiteral("TQ"));
}

void CVeltaDoc::SetTitle(const QString& title) {
    m_strTitle = title;
    if (m_titleObserver) m_titleObserver();
}

bool CVeltaDoc::OnSaveDocument(const QString& path) {
    if (m_pSheet == nullptr) {
        MessageBoxService::Show({QStringLiteral("You must first select somthing"), AppTitle(),
                                 MessageIcon::Warning, MessageButtons::Ok},
                                m_pDialogOwner);
        return false;
    }
    return m_pSheet->WriteDataFile(path);
}

// With no path the user is asked for one; a save that wrote nothing keeps the old name.
bool CVeltaDoc::DoSave(const QString& path) {
    QString target = path;
    if (target.isEmpty()) {
        const auto chosen = AskSavePath();
        if (!chosen) return false;
        target = *chosen;
    }
    if (!OnSaveDocument(target)) return false;
    SetPathName(target);
    return true;
}

// Save asks for a name while the document has none, or its file is gone or read-only.
bool CVeltaDoc::DoFileSave() {
    const QFileInfo file(m_strPathName);
    if (m_strPathName.isEmpty() || !file.exists() || !file.isWritable()) return DoSave(QString());
    return DoSave(m_strPathName);
}

std::optional<QString> CVeltaDoc::AskSavePath() const {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.title = QStringLiteral("Save As");
    request.filter = QStringLiteral("(*.txt)");
    request.patterns = {QStringLiteral("*.txt")};
    request.initialName = m_strTitle + QStringLiteral(".txt");
    request.defaultSuffix = QStringLiteral("txt");
    request.confirmOverwrite = true;
    return FileDialogService::Ask(request, m_pDialogOwner);
}

void CVeltaDoc::SetPathName(const QString& path) {
    m_strPathName = QFileInfo(path).absoluteFilePath();
    m_recentFiles.Add(m_strPathName);
    SetTitle(QFileInfo(path).fileName());
}
