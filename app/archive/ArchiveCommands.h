// The Archive menu's commands. Owns the program's connection to the archive (one worker for
// the run, pointed at another archive by Archive Settings) and the archive's windows, one of
// each, raised when asked for again.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

namespace archive {
struct Survey;
}
class ArchiveWorker;
class LocationsEditor;
class RatesWindow;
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

    // The archive's windows, one of each: an open one is raised.
    void ShowHistory();
    void ShowLocations(const QString& job = QString());
    void ShowRates();
    // Archive Settings; the worker then uses the archive chosen.
    void EditSettings();

    ArchiveWorker& Worker() { return *m_worker; }

  private:
    void AddSheet(Download& sheet);
    void OpenSurvey(const archive::Survey& survey);
    // Runs `then` once the archive answers. A shared archive of the settings that wants a
    // password asks for it here, once per session; any other failure is left to the window.
    void WhenConnected(std::function<void()> then);
    void ShowStatus(const QString& text);

    QMainWindow& m_mainWindow;
    CVeltaDoc& m_doc;
    std::unique_ptr<ArchiveWorker> m_worker;
    bool m_connected = false;  // the worker's archive answered once
    QPointer<LocationsEditor> m_locations;
    QPointer<RatesWindow> m_rates;
};
