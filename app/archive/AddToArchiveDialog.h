// "Add Sheet to Archive": stores a sheet's readings as one survey of a job. The dialog stays
// open with what the user chose until the survey is stored, so a failed add can be retried.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

#include "archive/Date.h"
#include "archive/Model.h"
#include "sheet/SheetModel.h"

class ArchiveWorker;
class Download;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// A sheet's units as its job in the archive keeps them (the resolution is not kept).
ReadingUnits ReadingUnitsOfJob(archive::Units units);

class AddToArchiveDialog : public QDialog {
  public:
    // What the dialog hands back to its opener.
    struct Actions {
        // The job has no locations yet and the user wants to define them now.
        std::function<void(const QString& job)> defineLocations;
        // The survey is stored: "Survey N added to JOB".
        std::function<void(const QString& status)> added;
    };

    // How an add ended; the outcomes other than Added are questions for the user.
    struct Attempt;

    // The date starts at `date`; the job and the operator come from the sheet's header.
    AddToArchiveDialog(ArchiveWorker& worker, Download& sheet, QDate date, Actions actions,
                       QWidget* parent);
    ~AddToArchiveDialog() override;

    // The dialog open over `owner`, if any.
    static AddToArchiveDialog* OpenOver(const QWidget& owner);

    QComboBox* JobBox() const { return m_job; }
    QDateEdit* DateEdit() const { return m_date; }
    QLineEdit* OperatorEdit() const { return m_operator; }
    // Offered only while the sheet does not know its units.
    QComboBox* UnitsBox() const { return m_units; }
    QPushButton* AddButton() const { return m_add; }

  private:
    void CreateControls(const QDate& date);
    void LoadJobNames(const QString& preselected);
    void OnAdd(bool replace);
    void Finish(const Attempt& attempt);
    void SetBusy(bool busy);
    std::optional<archive::Units> SheetUnits() const;

    ArchiveWorker& m_worker;
    QPointer<Download> m_sheet;
    Actions m_actions;
    QComboBox* m_job = nullptr;
    QDateEdit* m_date = nullptr;
    QLineEdit* m_operator = nullptr;
    QComboBox* m_units = nullptr;
    QLabel* m_knownUnits = nullptr;
    QPushButton* m_add = nullptr;
    bool m_busy = false;
};
