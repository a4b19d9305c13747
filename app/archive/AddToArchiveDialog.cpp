/*
 * Collects job, date, operator and units for a sheet and stores its readings in the archive on the
 * worker's thread. OnAdd copies everything into an AddOrder, Add checks and stores it away from
 * the window, and Finish acts on the outcome back in the dialog. An outcome that needs an answer
 * leaves the dialog open, and agreeing to replace a survey sends a second order through the same
 * path. SetBusy brackets each order, so only one runs at a time.
 */
#include "app/archive/AddToArchiveDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "acquisition/DataFile.h"
#include "acquisition/TextEncoding.h"
#include "app/MessageBoxService.h"
#include "app/archive/ArchiveWorker.h"
#include "app/sheet/Download.h"
#include "archive/AddSurvey.h"

// The survey is set for Added and SameDate only. The job's units are set for every outcome but
// NeedsLocations, where they keep their default and mean nothing.
struct AddToArchiveDialog::Attempt {
    enum class Outcome { Added, NeedsLocations, UnitsDiffer, SameDate };

    Outcome outcome = Outcome::Added;
    archive::SurveyId survey = 0;  // the one added, or the one already on that date
    archive::Units jobUnits = archive::Units::Millimetres;
};

namespace {

// Serves both the display and the text given to ParseIsoDate, so it has to stay in ISO form.
constexpr char kDateFormat[] = "yyyy-MM-dd";

QString UnitsName(archive::Units units) {
    return units == archive::Units::Inches ? QStringLiteral("inches")
                                           : QStringLiteral("millimetres");
}

// What to store, gathered on the window's thread before the work leaves it.
struct AddOrder {
    // The order holds copies and no pointer to the sheet or the dialog, so the archive's thread
    // does not touch any widget.
    std::string bytes;
    archive::AddRequest request;
    // Without a value, Add skips the comparison with the job's units.
    std::optional<archive::Units> units;
};

// Runs on the archive's thread. The checks a user can act on come back as outcomes, so the
// dialog can ask; the core checks them again inside its transaction.
AddToArchiveDialog::Attempt Add(archive::Archive& archive, const AddOrder& order);

}  // namespace

ReadingUnits ReadingUnitsOfJob(archive::Units units) {
    return {units == archive::Units::Inches ? kUnitsInches : kUnitsMillimetres, std::nullopt};
}

AddToArchiveDialog::AddToArchiveDialog(ArchiveWorker& worker, Download& sheet, QDate date,
                                       Actions actions, QWidget* parent)
    : QDialog(parent), m_worker(worker), m_sheet(&sheet), m_actions(std::move(actions)) {
    setWindowTitle(QStringLiteral("Add Sheet to Archive"));
    CreateControls(date);
    // Needs the job box, so it follows CreateControls. The job name from the sheet's header is
    // shown at once, before the archive has answered.
    LoadJobNames(QString::fromStdWString(sheet.Header().jobName).trimmed());
}

// The class has no meta-object of its own, so a search by type alone would find any dialog.
AddToArchiveDialog* AddToArchiveDialog::OpenOver(const QWidget& owner) {
    for (QDialog* dialog : owner.findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* add = dynamic_cast<AddToArchiveDialog*>(dialog)) return add;
    }
    return nullptr;
}

// The busy cursor belongs to the whole application. If the dialog goes away during an add, it must
// be taken back here; when nothing is running the call does nothing.
AddToArchiveDialog::~AddToArchiveDialog() { SetBusy(false); }

void AddToArchiveDialog::CreateControls(const QDate& date) {
    auto* form = new QFormLayout;
    m_job = new QComboBox(this);
    m_job->setEditable(true);
    m_job->setInsertPolicy(QComboBox::NoInsert);
    m_job->setMinimumWidth(240);
    form->addRow(QStringLiteral("&Job:"), m_job);
    m_date = new QDateEdit(date, this);
    m_date->setDisplayFormat(QString::fromLatin1(kDateFormat));
    m_date->setCalendarPopup(true);
    form->addRow(QStringLiteral("&Date:"), m_date);
    m_operator = new QLineEdit(QString::fromStdWString(m_sheet->Header().operatorName), this);
    form->addRow(QStringLiteral("&Operator:"), m_operator);
    m_units = new QComboBox(this);
    // Each entry carries its enum value as item data, which SheetUnits casts back. The order and
    // wording of the entries can therefore change freely.
    m_units->addItem(QStringLiteral("Millimeters"), int(archive::Units::Millimetres));
    m_units->addItem(QStringLiteral("Inches"), int(archive::Units::Inches));
    m_knownUnits = new QLabel(this);
    // The box and the label both exist in either case, but only one enters the form. A sheet that
    // knows its units shows them as plain text, so the user cannot contradict them.
    if (const auto& known = m_sheet->Model().Units()) {
        m_knownUnits->setText(QString::fromStdWString(DescribeReadingUnits(*known)));
        m_units->hide();
        form->addRow(QStringLiteral("Units:"), m_knownUnits);
    } else {
        m_knownUnits->hide();
        form->addRow(QStringLiteral("&Units of the readings:"), m_units);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_add = buttons->addButton(QStringLiteral("&Add"), QDialogButtonBox::AcceptRole);
    m_add->setDefault(true);
    // The button is wired to OnAdd and the box's accepted signal stays unconnected. Pressing Add
    // therefore does not close the dialog; Finish does so once the survey is stored.
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(false); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void AddToArchiveDialog::LoadJobNames(const QString& preselected) {
    m_job->setEditText(preselected);
    m_worker.Run<std::vector<std::string>>(
        this, [](archive::Archive& archive) { return archive.JobNames(); },
        [this, preselected](std::vector<std::string> names) {
            // The names arrive later, when the user may already have typed something. Adding the
            // first entry to an empty combo box selects it and overwrites the edit text, so the
            // text is saved before the loop and put back after it.
            const QString typed = m_job->currentText();
            for (const std::string& name : names) m_job->addItem(QString::fromStdString(name));
            m_job->setEditText(typed.isEmpty() ? preselected : typed);
        },
        // The list only helps; the add itself tells what is wrong with the archive.
        [](const ArchiveFailure&) {});
}

std::optional<archive::Units> AddToArchiveDialog::SheetUnits() const {
    // Units known to the sheet win; the box counts only when there are none.
    if (const auto& known = m_sheet->Model().Units()) {
        return known->units == kUnitsInches ? archive::Units::Inches : archive::Units::Millimetres;
    }
    return static_cast<archive::Units>(m_units->currentData().toInt());
}

// Called with false by the Add button, and with true by Finish after the user has agreed to
// replace the survey of that date.
void AddToArchiveDialog::OnAdd(bool replace) {
    const QString job = m_job->currentText().trimmed();
    if (job.isEmpty()) {
        MessageBoxService::Show({QStringLiteral("Type the job the readings belong to, or choose "
                                                "one of the archive's jobs."),
                                 windowTitle(), MessageIcon::Warning, MessageButtons::Ok},
                                this);
        return;
    }
    // The sheet may have been closed while the dialog was open, which sets the QPointer to null.
    // This has to come before the uses of m_sheet below.
    if (m_sheet == nullptr) return reject();
    AddOrder order;
    order.bytes = FormatDataFile(m_sheet->Model().Contents());
    order.request.dataFile = "the sheet";
    order.request.job = job.toStdString();
    // The result is dereferenced without a check, which relies on the date edit giving a full date
    // in kDateFormat.
    order.request.date = *archive::ParseIsoDate(
        m_date->date().toString(QString::fromLatin1(kDateFormat)).toStdString());
    order.request.operatorName = m_operator->text().trimmed().toStdString();
    order.request.replace = replace;
    order.units = SheetUnits();
    // Set before the work starts and undone in both callbacks, so the Add button comes back
    // whether the add succeeds or fails.
    SetBusy(true);
    m_worker.Run<Attempt>(
        this, [order](archive::Archive& archive) { return Add(archive, order); },
        [this](Attempt attempt) {
            // Must come before Finish, which may call OnAdd again. With the flag still set, that
            // call's SetBusy(true) would do nothing and the second add would run with Add enabled.
            SetBusy(false);
            Finish(attempt);
        },
        [this](const ArchiveFailure& failure) {
            SetBusy(false);
            MessageBoxService::Show(
                {SentenceOf(failure) + QStringLiteral(" The sheet is unchanged; press Add to "
                                                      "try again."),
                 windowTitle(), MessageIcon::Stop, MessageButtons::Ok},
                this);
        });
}

void AddToArchiveDialog::Finish(const Attempt& attempt) {
    const QString job = m_job->currentText().trimmed();
    const QString date = m_date->date().toString(QString::fromLatin1(kDateFormat));
    switch (attempt.outcome) {
        case Attempt::Outcome::Added:
            // A sheet without units takes over those of the job. They agree with the user's
            // choice, because Add stores nothing when the two differ. The sheet may have been
            // closed during the add, hence the null check.
            if (m_sheet != nullptr && !m_sheet->Model().Units()) {
                m_sheet->Model().SetUnits(ReadingUnitsOfJob(attempt.jobUnits));
            }
            if (m_actions.added) {
                m_actions.added(
                    QStringLiteral("Survey %1 added to %2").arg(attempt.survey).arg(job));
            }
            accept();
            return;
        case Attempt::Outcome::NeedsLocations:
            // The dialog stays open whatever the answer, so Add can be pressed again once the job
            // has locations.
            if (MessageBoxService::Show(
                    {QStringLiteral("The job \"%1\" has no locations yet, so the readings would "
                                    "belong nowhere. Define its locations now?")
                         .arg(job),
                     windowTitle(), MessageIcon::Question, MessageButtons::YesNo},
                    this) == MessageResult::Yes &&
                m_actions.defineLocations) {
                m_actions.defineLocations(job);
            }
            return;
        case Attempt::Outcome::UnitsDiffer:
            // There are only two units, so the readings must be in the one the job does not use:
            // for a job in millimetres, the text says the readings are in inches.
            MessageBoxService::Show(
                {QStringLiteral("The job \"%1\" is kept in %2, but these readings are in %3. "
                                "Add them to a job kept in %3, or download again in %2.")
                     .arg(job, UnitsName(attempt.jobUnits),
                          UnitsName(attempt.jobUnits == archive::Units::Inches
                                        ? archive::Units::Millimetres
                                        : archive::Units::Inches)),
                 windowTitle(), MessageIcon::Warning, MessageButtons::Ok},
                this);
            return;
        case Attempt::Outcome::SameDate:
            if (MessageBoxService::Show(
                    {QStringLiteral("The job \"%1\" already has survey %2 on %3. Replace it with "
                                    "this sheet?")
                         .arg(job)
                         .arg(attempt.survey)
                         .arg(date),
                     windowTitle(), MessageIcon::Question, MessageButtons::YesNo},
                    this) == MessageResult::Yes) {
                // Builds a new order from the fields and runs the location and units checks again;
                // only the same-date check is skipped.
                OnAdd(true);
            }
            return;
    }
}

void AddToArchiveDialog::SetBusy(bool busy) {
    // Override cursors form a stack, so each one set needs exactly one restore. Ignoring a
    // repeated state keeps the two balanced.
    if (busy == m_busy) return;
    m_busy = busy;
    m_add->setEnabled(!busy);
    if (busy) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

namespace {

AddToArchiveDialog::Attempt Add(archive::Archive& archive, const AddOrder& order) {
    using Outcome = AddToArchiveDialog::Attempt::Outcome;
    AddToArchiveDialog::Attempt attempt;
    // The job name is optional in the request, but OnAdd always fills it in, so it can be
    // dereferenced.
    const std::optional<archive::Job> job = archive.FindJob(*order.request.job);
    // An unknown job and a job without locations give the same outcome. This check comes first
    // because the later ones read the job.
    if (!job || job->locations.empty()) {
        attempt.outcome = Outcome::NeedsLocations;
        return attempt;
    }
    attempt.jobUnits = job->units;
    if (order.units && *order.units != job->units) {
        attempt.outcome = Outcome::UnitsDiffer;
        return attempt;
    }
    // With replace set, the date is not looked up and the core gets the request with its replace
    // flag.
    if (!order.request.replace) {
        if (const auto existing = archive.FindSurvey(job->name, order.request.date)) {
            attempt.outcome = Outcome::SameDate;
            attempt.survey = *existing;
            return attempt;
        }
    }
    attempt.survey = archive::AddDataFileBytes(archive, order.bytes, order.request).id;
    return attempt;
}

}  // namespace
