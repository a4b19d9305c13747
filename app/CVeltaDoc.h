// The single document: it holds no readings, only the current reading sheet, and saves it.
#pragma once

#include <QString>
#include <functional>

#include "app/CmdTarget.h"

class Download;
class RecentFileList;
struct VeltaSession;
class QWidget;

class CVeltaDoc : public CCmdTarget {
  public:
    // The document registers itself as the session's g_pDoc.
    CVeltaDoc(RecentFileList& recentFiles, VeltaSession& session);
    ~CVeltaDoc() override;

    // The current reading sheet: the one the mouse was last over or that last got the keyboard
    // focus; set and cleared by the sheets.
    Download* m_pSheet = nullptr;

    // What the program shares across its windows; every sheet of the document uses it.
    VeltaSession& Session() const { return m_session; }

    // Re-initialisation at start-up and on "new document": the title becomes "TQ".
    void OnNewDocument();

    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& title);
    const QString& GetPathName() const { return m_strPathName; }

    // Called whenever the title changes, so the frame can refresh its caption.
    void SetTitleObserver(std::function<void()> observer) { m_titleObserver = std::move(observer); }
    void SetDialogOwner(QWidget* owner) { m_pDialogOwner = owner; }

    // Save As for a given sheet: asks for a name and writes it there. False when the user
    // cancelled or nothing was written (the user has been told why).
    bool SaveSheetAs(Download& sheet);

  private:
    bool DoSave(const QString& path);
    bool DoFileSave();
    // Writes the sheet to the path and takes the path as the document's; false (nothing
    // recorded) when nothing was written.
    bool WriteSheet(Download* sheet, const QString& path);
    std::optional<QString> AskSavePath(const QString& title) const;
    void SetPathName(const QString& path);

    RecentFileList& m_recentFiles;
    VeltaSession& m_session;
    QString m_strTitle;
    QString m_strPathName;
    std::function<void()> m_titleObserver;
    QWidget* m_pDialogOwner = nullptr;
};
