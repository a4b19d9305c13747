// The archive's History: every survey in a table read a page at a time as it scrolls, a filter
// on job, operator and date, sorting by any column, Enter or a double-click to open a survey as
// a reading sheet, Delete (after a question) to take it out of the archive, F5 to read the
// archive again. All archive work runs on the worker's thread.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/archive/ArchiveWorker.h"
#include "app/archive/HistoryModel.h"
#include "archive/Model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class HistoryWindow : public QWidget {
  public:
    // Shows a survey loaded from the archive, e.g. in a new reading sheet.
    using OpenSurvey = std::function<void(const archive::Survey&)>;

    // A top-level window of `parent`, which must outlive the worker's answers to it.
    HistoryWindow(ArchiveWorker& worker, OpenSurvey openSurvey, QWidget* parent);
    ~HistoryWindow() override;

    // Raises the History already open below `parent`, or opens one (deleted when closed).
    static HistoryWindow* ShowFor(ArchiveWorker& worker, OpenSurvey openSurvey, QWidget* parent);

    // Reads the archive again, keeping filter and order (F5).
    void Refresh();
    // Opens the selected survey (Enter, double-click).
    void OpenSelected();
    // Deletes the selected survey once the user agrees (Delete).
    void DeleteSelected();

    QLineEdit* FilterBox() const { return m_filter; }
    QTableView* Table() const { return m_table; }
    QLabel* StatusLine() const { return m_status; }
    HistoryModel& Model() { return *m_model; }

  private:
    void BuildLayout();
    void ConnectActions();
    void RestoreSettings();
    void SaveSettings() const;
    std::optional<archive::SurveySummary> SelectedSurvey() const;
    void ShowCount(std::int64_t count);
    void ShowFailure(const ArchiveFailure& failure);
    void ShowGone(const archive::SurveySummary& survey);
    void SetWaiting(int change);
    void UpdateButtons();

    ArchiveWorker& m_worker;
    OpenSurvey m_openSurvey;
    HistoryModel* m_model = nullptr;
    QLineEdit* m_filter = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_delete = nullptr;
    QTimer m_filterDelay;
    int m_waiting = 0;  // archive work the user waits for
};
