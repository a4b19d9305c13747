// The Archive menu's commands. Owns the program's connection to the archive (one worker for
// the run, pointed at another archive by Archive Settings) and the archive's windows, one of
// each, raised when asked for again.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

class ArchiveWorker;
class CVeltaDoc;
class Download;
class QMainWindow;

class ArchiveCommands : public QObject {
  public:
    ArchiveCommands(QMainWindow& mainWindow, CVeltaDoc& doc);
    ~ArchiveCommands() override;

    // "Add Sheet to Archive...": the current sheet, dated today.
    void AddCurrentSheet();
    // After a download, when "Add every download to the archive" is ticked.
    void AddDownloadedSheet(Download& sheet);

    // A sheet opened from a data file: when the archive holds a survey with exactly its readings
    // and header (the file came from the archive), the sheet learns its job's units. Never
    // makes an archive that is not there yet; a failure only leaves the units unknown.
    void LearnUnitsOf(Download& sheet);

    ArchiveWorker& Worker() { return *m_worker; }

  private:
    void AddSheet(Download& sheet);
    void ShowStatus(const QString& text);

    QMainWindow& m_mainWindow;
    CVeltaDoc& m_doc;
    std::unique_ptr<ArchiveWorker> m_worker;
};
