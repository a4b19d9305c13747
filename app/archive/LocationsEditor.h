// The Locations window: a job's locations in an editable table, checked as the locations file
// is and saved to the archive as a whole (the job's surveys stay). Non-modal; deletes itself
// when closed.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/Model.h"

class ArchiveWorker;
class LocationsTable;
class QComboBox;
class QLabel;
class QPushButton;
class SheetModel;
struct ArchiveFailure;
enum class MessageIcon;

class LocationsEditor : public QWidget {
  public:
    // `frontSheet` gives the reading sheet in front (nullptr when none) for "Fill from Sheet".
    LocationsEditor(ArchiveWorker& worker, std::function<const SheetModel*()> frontSheet,
                    QWidget* parent);
    ~LocationsEditor() override;

    // Shows `job`'s locations (an empty table for a job the archive does not have yet), after
    // asking about unsaved edits of the job shown now.
    void ShowJob(const QString& job);
    QString Job() const { return m_job; }
    bool HasUnsavedEdits() const { return isWindowModified(); }

    void Save();
    void ImportCsv();
    void ExportCsv();
    void FillFromSheet();

    // Runs after each save of a job's locations, with the job's name.
    void SetOnJobSaved(std::function<void(const QString& job)> saved) {
        m_onJobSaved = std::move(saved);
    }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CreateControls();
    QWidget* CreateJobRow();
    QWidget* CreateButtonRow();
    void LoadJobNames();
    void OnJobTyped();
    void LoadJob(const QString& job);
    void ShowLoaded(const QString& job, const std::optional<archive::Job>& found);
    // The job as the table says, or nothing after telling the user what to correct.
    std::optional<archive::Job> CheckedJob();
    std::optional<std::vector<archive::Location>> CheckedLocations();
    bool ChooseUnitsFirst();
    // Unsaved edits: saved (then `next` runs), discarded (`next` runs now) or kept.
    void LeaveEdits(std::function<void()> next);
    void SaveThen(std::function<void()> next);
    void SetBusy(bool busy);
    void SetEdited(bool edited);
    void ShowMessage(const QString& text, MessageIcon icon);
    void ShowFailure(const ArchiveFailure& failure);
    QString CsvFolder() const;
    void RememberCsvFolder(const QString& path);

    ArchiveWorker& m_worker;
    std::function<const SheetModel*()> m_frontSheet;
    QString m_job;           // the job the table shows
    bool m_closing = false;  // a save asked for by closing closes the window after it
    int m_busy = 0;
    QComboBox* m_jobChooser = nullptr;
    QComboBox* m_units = nullptr;
    QLabel* m_status = nullptr;
    LocationsTable* m_table = nullptr;
    std::function<void(const QString&)> m_onJobSaved;
    QPushButton* m_save = nullptr;
};
