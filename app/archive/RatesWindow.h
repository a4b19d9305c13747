// The Rates window: for one job of the archive, the corrosion rates of every location (the
// table of `velta-cli archive rates`) coloured by flag, the chosen location's trend chart, and
// the table's exports and printed report. Every archive query runs on the archive's worker.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "archive/RatesTable.h"

class ArchiveWorker;
class CMainFrame1;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class RatesTableModel;
class TrendChart;
struct ArchiveFailure;

class RatesWindow : public QWidget {
  public:
    // A top-level window over `parent`, deleted when closed; it lists the archive's jobs at once.
    RatesWindow(ArchiveWorker& worker, QWidget* parent);

    QComboBox* JobChooser() const { return m_jobs; }
    QDoubleSpinBox* IntervalBox() const { return m_interval; }
    QTableView* Table() const { return m_table; }
    RatesTableModel* Model() const { return m_model; }
    TrendChart* Chart() const { return m_chart; }
    QLabel* Status() const { return m_status; }
    CMainFrame1* Preview() const;
    // True while an answer from the archive is awaited.
    bool IsBusy() const { return m_busy > 0; }

    void ExportCsv();
    void ExportExcel();
    void PrintPreview();
    void Print();

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* MakeControls();
    QWidget* MakeLegend();
    void LoadJobs();
    void ShowJobs(const std::vector<std::string>& names);
    void ComputeRates();
    void ShowRates(archive::RatesTable table);
    void LoadTrend();
    void ShowFailure(const ArchiveFailure& failure);
    void BeginWait();
    void EndWait();
    void FollowLook();
    bool HasRates();
    std::string ChosenJob() const;

    ArchiveWorker& m_worker;
    QComboBox* m_jobs;
    QDoubleSpinBox* m_interval;
    QTimer* m_intervalPause;
    QTableView* m_table;
    RatesTableModel* m_model;
    TrendChart* m_chart;
    QLabel* m_status;
    QList<QLabel*> m_legendSwatches;
    QPointer<CMainFrame1> m_preview;
    int m_busy = 0;
    int m_ratesRequest = 0;  // answers to older requests are dropped
    int m_trendRequest = 0;
};
