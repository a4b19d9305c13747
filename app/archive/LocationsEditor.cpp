/*
 * Edits the locations of one job at a time in a table, with its units, and reads and writes them
 * as CSV. m_job names the job the table shows; the chooser's text may run ahead of it and is set
 * back to m_job when a switch fails or is called off. Whatever would drop edits, switching jobs or
 * closing, goes through LeaveEdits() with a follow-up step, which runs at once or after SaveThen()
 * has stored the job. The window's modified mark records unsaved edits, and m_busy counts the
 * archive requests under way.
 */
#include "app/archive/LocationsEditor.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "app/FileDialogService.h"
#include "app/MessageBoxService.h"
#include "app/archive/ArchiveWorker.h"
#include "app/archive/ExportFile.h"
#include "app/archive/LocationsTable.h"
#include "app/archive/SheetLocations.h"
#include "app/archive/WindowKeys.h"
#include "archive/Csv.h"
#include "archive/LocationsCsv.h"

namespace {

const QString kGeometryKey = QStringLiteral("LocationsEditor/Geometry");
const QString kFolderKey = QStringLiteral("LocationsEditor/CsvFolder");

QString Text(const std::string& text) { return QString::fromStdString(text); }

// "1 location", "12 locations".
QString Locations(std::size_t count) {
    return QStringLiteral("%1 location%2")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

// Shared by import and export. `name` is a folder to start in when opening, and a full path with a
// suggested file name when saving. A question before overwriting makes sense just for the latter.
FileDialogRequest CsvRequest(FileDialogRequest::Kind kind, const QString& title,
                             const QString& name) {
    FileDialogRequest request;
    request.kind = kind;
    request.title = title;
    request.filter = QStringLiteral("Locations (*.csv)");
    request.patterns = {QStringLiteral("*.csv")};
    request.initialName = name;
    request.defaultSuffix = QStringLiteral("csv");
    request.confirmOverwrite = kind == FileDialogRequest::Kind::Save;
    return request;
}

}  // namespace

// The controls come first because LoadJobNames() disables some of them at once through SetBusy().
// `frontSheet` is kept as a function and asked at every fill, since another sheet may be in front
// by then. Qt shows its mark for unsaved changes in place of the [*] in the title.
LocationsEditor::LocationsEditor(ArchiveWorker& worker,
                                 std::function<const SheetModel*()> frontSheet, QWidget* parent)
    : QWidget(parent, Qt::Window), m_worker(worker), m_frontSheet(std::move(frontSheet)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Locations[*]"));
    CreateControls();
    // Without stored geometry the restore fails and the window gets its first size.
    if (!restoreGeometry(QSettings().value(kGeometryKey).toByteArray())) resize(720, 480);
    LoadJobNames();
}

LocationsEditor::~LocationsEditor() = default;

void LocationsEditor::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CreateJobRow());
    // The table reports edits through this callback; it knows nothing of jobs or saving.
    m_table = new LocationsTable(this, [this] { SetEdited(true); });
    m_table->setObjectName(QStringLiteral("locations"));
    layout->addWidget(m_table, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    layout->addWidget(m_status);
    layout->addWidget(CreateButtonRow());
    ClaimKey(*this, QKeySequence::Save, [this] { Save(); });
}

QWidget* LocationsEditor::CreateJobRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    m_jobChooser = new QComboBox(row);
    m_jobChooser->setObjectName(QStringLiteral("job"));
    m_jobChooser->setEditable(true);
    // A name typed here doesn't join the list by itself; the entries come from the archive, and a
    // new job appears once it has been saved.
    m_jobChooser->setInsertPolicy(QComboBox::NoInsert);
    m_jobChooser->setMinimumContentsLength(20);
    m_jobChooser->lineEdit()->setPlaceholderText(QStringLiteral("Choose a job or type a new one"));
    // Choosing from the list gives the first signal, Enter or leaving the box the second. One
    // entry can raise both, and OnJobTyped() ignores the repeat.
    connect(m_jobChooser, &QComboBox::textActivated, this, &LocationsEditor::OnJobTyped);
    connect(m_jobChooser->lineEdit(), &QLineEdit::editingFinished, this,
            &LocationsEditor::OnJobTyped);
    auto* jobLabel = new QLabel(QStringLiteral("&Job:"), row);
    jobLabel->setBuddy(m_jobChooser);

    m_units = new QComboBox(row);
    m_units->setObjectName(QStringLiteral("units"));
    // The enum value is stored with the entry, so ShowLoaded() and CheckedJob() translate by value
    // and don't depend on the order of the list.
    m_units->addItem(QStringLiteral("mm"), int(archive::Units::Millimetres));
    m_units->addItem(QStringLiteral("in"), int(archive::Units::Inches));
    m_units->setPlaceholderText(QStringLiteral("choose"));
    m_units->setCurrentIndex(-1);
    // `activated` comes from the user alone, so setting the index in ShowLoaded() doesn't count as
    // an edit.
    connect(m_units, &QComboBox::activated, this, [this] { SetEdited(true); });
    auto* unitsLabel = new QLabel(QStringLiteral("&Units:"), row);
    unitsLabel->setBuddy(m_units);

    layout->addWidget(jobLabel);
    layout->addWidget(m_jobChooser, 1);
    layout->addWidget(unitsLabel);
    layout->addWidget(m_units);
    return row;
}

QWidget* LocationsEditor::CreateButtonRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Returns the button so that the caller can keep the one it needs later: SetBusy() switches
    // m_save on and off.
    const auto add = [&](const char* text, const char* name, auto slot) {
        auto* button = new QPushButton(QString::fromLatin1(text), row);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        layout->addWidget(button);
        return button;
    };
    add("&Add Row", "addRow", [this] { m_table->AddRow(); });
    add("&Remove Row", "removeRow", [this] { m_table->RemoveSelectedRows(); });
    add("Fill from S&heet", "fillFromSheet", [this] { FillFromSheet(); });
    add("&Import CSV...", "importCsv", [this] { ImportCsv(); });
    add("E&xport CSV...", "exportCsv", [this] { ExportCsv(); });
    layout->addStretch(1);
    m_save = add("&Save", "save", [this] { Save(); });
    add("&Close", "close", [this] { close(); });
    return row;
}

// Runs when the window opens and after each save, so a job saved for the first time shows up in
// the list.
void LocationsEditor::LoadJobNames() {
    SetBusy(true);
    m_worker.Run<std::vector<std::string>>(
        this, [](archive::Archive& archive) { return archive.JobNames(); },
        [this](std::vector<std::string> names) {
            SetBusy(false);
            // clear() empties the edit box too, so the text is put aside and restored below. The
            // user may have been typing a name while the window was loading.
            const QString typed = m_jobChooser->currentText();
            // Refilling the list is not a choice by the user, so the chooser's signals are held
            // back.
            const QSignalBlocker quiet(m_jobChooser);
            m_jobChooser->clear();
            for (const std::string& name : names) m_jobChooser->addItem(Text(name));
            // Adding to an empty list selects its first entry; without this the chooser would name
            // a job that the table doesn't show.
            m_jobChooser->setCurrentIndex(-1);
            m_jobChooser->setEditText(typed);
        },
        [this](const ArchiveFailure& failure) {
            SetBusy(false);
            ShowFailure(failure);
        });
}

// Runs whenever the chooser loses the focus, so the name already shown has to be ignored;
// otherwise just passing through the box would load the job again.
void LocationsEditor::OnJobTyped() {
    const QString typed = m_jobChooser->currentText().trimmed();
    if (m_busy || typed.isEmpty() || typed == m_job) return;
    ShowJob(typed);
}

void LocationsEditor::ShowJob(const QString& job) {
    LeaveEdits([this, job] { LoadJob(job); });
}

// m_job changes when the answer is in, not here, so after a failure the chooser can go back to the
// job that is still in the table.
void LocationsEditor::LoadJob(const QString& job) {
    m_jobChooser->setEditText(job);
    SetBusy(true);
    m_worker.Run<std::optional<archive::Job>>(
        this,
        [name = job.toStdString()](archive::Archive& archive) { return archive.FindJob(name); },
        [this, job](std::optional<archive::Job> found) {
            SetBusy(false);
            ShowLoaded(job, found);
        },
        [this](const ArchiveFailure& failure) {
            SetBusy(false);
            m_jobChooser->setEditText(m_job);
            ShowFailure(failure);
        });
}

// An empty `found` is a job the archive doesn't know: the table is cleared and the units are left
// for the user to choose. For a known job they are shown and locked.
void LocationsEditor::ShowLoaded(const QString& job, const std::optional<archive::Job>& found) {
    m_job = job;
    m_jobChooser->setEditText(job);
    m_table->SetLocations(found ? found->locations : std::vector<archive::Location>{});
    m_units->setCurrentIndex(found ? m_units->findData(int(found->units)) : -1);
    m_units->setEnabled(!found);
    m_status->setText(found
                          ? QStringLiteral("%1 of %2.").arg(Locations(found->locations.size()), job)
                          : QStringLiteral("%1 is a new job: choose its units and add its "
                                           "locations.")
                                .arg(job));
    setWindowTitle(QStringLiteral("Locations of %1[*]").arg(job));
    // Last, so the mark is off whatever was reported while the table was being filled.
    SetEdited(false);
}

// Turns the cell texts into locations, or explains the first error and puts the cursor in its
// cell. Returns nothing in that case, so callers just stop without a message of their own.
std::optional<std::vector<archive::Location>> LocationsEditor::CheckedLocations() {
    const LocationsTable::Texts texts = m_table->RowTexts();
    try {
        return archive::LocationsOfRows(texts.rows);
    } catch (const archive::CsvError& error) {
        const int row = texts.tableRows[error.line() - 1];
        const int column = error.column() - 1;
        const QString cell =
            QStringLiteral("Row %1, %2: ").arg(row + 1).arg(LocationsTable::ColumnTitle(column));
        ShowMessage(cell + (m_table->CellText(row, column).isEmpty()
                                ? QStringLiteral("the cell is empty; fill it in, then try again.")
                                : Text(error.problem()) +
                                      QStringLiteral("; correct the cell, then try again.")),
                    MessageIcon::Warning);
        m_table->FocusCell(row, column);
        return std::nullopt;
    }
}

// True means the save has to stop, because the units are missing and the user has been told.
bool LocationsEditor::ChooseUnitsFirst() {
    if (m_units->currentIndex() >= 0) return false;
    ShowMessage(QStringLiteral("Choose the units of the new job %1 (mm or in), then save again.")
                    .arg(m_job),
                MessageIcon::Warning);
    m_units->setFocus();
    return true;
}

// Runs the checks in turn and stops at the first that fails, so the user gets one message at a
// time: job name, cells, units, then at least one location.
std::optional<archive::Job> LocationsEditor::CheckedJob() {
    if (m_job.isEmpty()) {
        ShowMessage(QStringLiteral("Choose a job or type the name of a new one first."),
                    MessageIcon::Warning);
        m_jobChooser->setFocus();
        return std::nullopt;
    }
    auto locations = CheckedLocations();
    // The order within the condition matters: the units are asked for once the cells are in order.
    if (!locations || ChooseUnitsFirst()) return std::nullopt;
    if (locations->empty()) {
        ShowMessage(QStringLiteral("The job %1 has no locations; add at least one, then save "
                                   "again.")
                        .arg(m_job),
                    MessageIcon::Warning);
        return std::nullopt;
    }
    // The index is valid here, as ChooseUnitsFirst() has just refused an empty choice.
    const auto units = static_cast<archive::Units>(m_units->currentData().toInt());
    return archive::Job{m_job.toStdString(), units, std::move(*locations)};
}

void LocationsEditor::Save() {
    SaveThen([] {});
}

// Saves the job and runs `next` after the archive has committed it. If a check or the save fails,
// `next` is dropped, and with it the switch or the closing that was waiting for the save.
void LocationsEditor::SaveThen(std::function<void()> next) {
    if (m_busy) return;
    std::optional<archive::Job> job = CheckedJob();
    if (!job) {
        // The window stays open, so the next attempt to close has to ask about the edits again.
        m_closing = false;
        m_jobChooser->setEditText(m_job);  // still the job the table shows
        return;
    }
    SetBusy(true);
    // Read before the job is moved into the work below.
    const int count = int(job->locations.size());
    m_worker.Run<int>(
        this,
        [job = std::move(*job)](archive::Archive& archive) {
            archive::Transaction transaction(archive);
            archive.PutJob(job);
            transaction.Commit();
            return 0;
        },
        [this, count, next = std::move(next)](int) {
            SetBusy(false);
            // The job is in the archive now, so its units are locked as they are for a loaded one.
            m_units->setEnabled(false);
            SetEdited(false);
            m_status->setText(QStringLiteral("Saved %1 of %2.").arg(Locations(count), m_job));
            if (m_onJobSaved) m_onJobSaved(m_job);
            // This raises m_busy again before `next` runs. If `next` loads another job, two
            // requests are under way together, which is why m_busy is a count and not a flag.
            LoadJobNames();
            next();
        },
        [this](const ArchiveFailure& failure) {
            SetBusy(false);
            m_closing = false;
            m_jobChooser->setEditText(m_job);
            ShowFailure(failure);
        });
}

// Decides whether `next` may run: at once when nothing is unsaved or the user discards the edits,
// after a successful save, and not at all when the user cancels.
void LocationsEditor::LeaveEdits(std::function<void()> next) {
    if (!HasUnsavedEdits()) {
        next();
        return;
    }
    const MessageRequest question{
        QStringLiteral("The locations of %1 have changes that are not saved.\nSave them?")
            .arg(m_job.isEmpty() ? QStringLiteral("the new job") : m_job),
        AppTitle(), MessageIcon::Question, MessageButtons::SaveDiscardCancel};
    switch (MessageBoxService::Show(question, this)) {
        case MessageResult::Save:
            SaveThen(std::move(next));
            return;
        case MessageResult::Discard:
            next();
            return;
        // Takes in Cancel and any other way out of the question: the edits stay, and the chooser
        // names their job again.
        default:
            m_closing = false;
            m_jobChooser->setEditText(m_job);
            return;
    }
}

// With unsaved edits a window closes in two rounds. The first event is refused, since a save
// finishes later on another thread; the follow-up step sets m_closing and posts a second close,
// which is accepted above.
void LocationsEditor::closeEvent(QCloseEvent* event) {
    if (m_closing || !HasUnsavedEdits()) {
        QSettings().setValue(kGeometryKey, saveGeometry());
        event->accept();
        return;
    }
    event->ignore();
    // m_closing is needed above all for Discard: the modified mark is still on then, and the
    // second close would ask the same question again.
    LeaveEdits([this] {
        // Not from inside this event: Qt ignores a close() while the window is closing.
        m_closing = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
}

void LocationsEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent(), so Escape asks about unsaved edits as well.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Replaces all rows of the table with those of the file; the job and its units stay as they are.
// Nothing reaches the archive until the user saves.
void LocationsEditor::ImportCsv() {
    const std::optional<QString> path = FileDialogService::Ask(
        CsvRequest(FileDialogRequest::Kind::Open, QStringLiteral("Import Locations"), CsvFolder()),
        this);
    if (!path) return;
    RememberCsvFolder(*path);
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessage(QStringLiteral("%1 could not be read (%2); check the file and import it "
                                   "again.")
                        .arg(QDir::toNativeSeparators(*path), file.errorString()),
                    MessageIcon::Stop);
        return;
    }
    const QByteArray bytes = file.readAll();
    try {
        // A file that can't be parsed throws before SetLocations() is called, so the table keeps
        // its rows.
        m_table->SetLocations(archive::ParseLocationsCsv(bytes.toStdString()));
    } catch (const archive::CsvError& error) {
        ShowMessage(QStringLiteral("%1 was not imported: %2; correct the file and import it "
                                   "again.")
                        .arg(QFileInfo(*path).fileName(), Text(error.what())),
                    MessageIcon::Warning);
        return;
    }
    m_status->setText(QStringLiteral("Imported %1 from %2; save to keep them.")
                          .arg(Locations(m_table->rowCount()), QFileInfo(*path).fileName()));
    // Marked by hand: the rows come from a file and differ from what the archive holds.
    SetEdited(true);
}

// Writes what the table shows, saved or not. The cells get the same check as for a save, but
// neither a job nor units are needed, and the modified mark is left alone, since the archive has
// not changed.
void LocationsEditor::ExportCsv() {
    const auto locations = CheckedLocations();
    if (!locations) return;
    // A job "A12" suggests "A12-locations.csv"; with no job chosen it is "locations.csv".
    const QString name = (m_job.isEmpty() ? QStringLiteral("locations") : m_job + "-locations");
    const std::optional<QString> path = FileDialogService::Ask(
        CsvRequest(FileDialogRequest::Kind::Save, QStringLiteral("Export Locations"),
                   QDir(CsvFolder()).filePath(name + ".csv")),
        this);
    if (!path) return;
    RememberCsvFolder(*path);
    if (const auto reason = WriteExportFile(*path, archive::FormatLocationsCsv(*locations), this)) {
        ShowMessage(QStringLiteral("%1 could not be written (%2); choose another file or folder.")
                        .arg(QDir::toNativeSeparators(*path), *reason),
                    MessageIcon::Stop);
        return;
    }
    m_status->setText(QStringLiteral("Exported %1 to %2.")
                          .arg(Locations(locations->size()), QFileInfo(*path).fileName()));
}

// Adds a row for each slot of the front sheet that has a reading and isn't in the table yet, so a
// second fill from the same sheet adds none twice. Existing rows are left alone.
void LocationsEditor::FillFromSheet() {
    const SheetModel* sheet = m_frontSheet ? m_frontSheet() : nullptr;
    if (!sheet) {
        ShowMessage(QStringLiteral("There is no reading sheet to fill from; download or open a "
                                   "sheet, then fill again."),
                    MessageIcon::Information);
        return;
    }
    const std::vector<archive::Slot> gaugeSlots = SlotsWithReadings(*sheet, m_table->TakenSlots());
    if (gaugeSlots.empty()) {
        ShowMessage(QStringLiteral("The sheet holds no reading at a slot without a location; "
                                   "nothing was added."),
                    MessageIcon::Information);
        return;
    }
    // The row count before adding is the index of the first new row: with 5 rows in the table, the
    // cursor goes to index 5.
    const int first = m_table->rowCount();
    for (const archive::Slot slot : gaugeSlots) {
        // A reading supplies the id, file and row; the remaining cells are left for the user,
        // starting with the nominal.
        m_table->AppendRow(
            {SheetLocationId(slot), std::to_string(slot.file), std::to_string(slot.row)});
    }
    m_table->FocusCell(first, LocationsTable::Nominal);
    m_status->setText(QStringLiteral("Added %1 from the sheet; fill in their nominal and t-min.")
                          .arg(Locations(gaugeSlots.size())));
    SetEdited(true);
}

// Each call with true needs one with false when the answer or the failure arrives. Saving and
// changing jobs stay locked until the count is back at 0.
void LocationsEditor::SetBusy(bool busy) {
    // Counted before the chooser is disabled: losing the focus can make it report a finished edit,
    // and OnJobTyped() must find the window busy by then.
    m_busy += busy ? 1 : -1;
    m_save->setEnabled(m_busy == 0);
    m_jobChooser->setEnabled(m_busy == 0);
    if (m_busy > 0) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

// The window's own flag holds the state, so the mark in the title and the question on leaving
// can't disagree.
void LocationsEditor::SetEdited(bool edited) { setWindowModified(edited); }

void LocationsEditor::ShowMessage(const QString& text, MessageIcon icon) {
    MessageBoxService::Show({text, AppTitle(), icon, MessageButtons::Ok}, this);
}

void LocationsEditor::ShowFailure(const ArchiveFailure& failure) {
    ShowMessage(SentenceOf(failure), MessageIcon::Stop);
}

// Import and export share one remembered folder; until there is one, the home folder serves.
QString LocationsEditor::CsvFolder() const {
    return QSettings().value(kFolderKey, QDir::homePath()).toString();
}

void LocationsEditor::RememberCsvFolder(const QString& path) {
    // `path` is the chosen file; its folder is what gets stored.
    QSettings().setValue(kFolderKey, QFileInfo(path).absolutePath());
}
