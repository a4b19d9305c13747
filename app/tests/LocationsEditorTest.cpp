// The Locations editor: what a user meets when defining a job's locations in the table, with a
// real SQLite archive behind the window's worker.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/archive/ArchiveWorker.h"
#include "app/archive/LocationsEditor.h"
#include "app/archive/LocationsTable.h"
#include "app/tests/TestSupport.h"
#include "archive/LocationsCsv.h"
#include "archive/OpenArchive.h"
#include "sheet/SheetModel.h"

namespace {

// Drives a LocationsEditor window as a user would, by clicks, keys and cell texts, and checks the
// table, the messages shown and the rows that reach a SQLite file. Each test writes a job straight
// into the archive, opens an editor on it and acts. The editor loads and saves through an
// ArchiveWorker, so results are polled for up to kWait milliseconds and the worker is usually left
// to go idle before the archive is read back. The archive path and the answers to message boxes
// and file dialogs come from a TestEnvironment made anew for each test.
constexpr int kWait = 60000;

// The rows are in order of id, the order in which the archive gives them back, so a stored job can
// be compared with this list directly. The comma and the quotes in the descriptions exercise CSV
// quoting, and B has no description.
const std::vector<archive::Location> kThree = {
    {"A", {1, 1}, 12, 9, "shell, north"},
    {"B", {1, 2}, 12, 9, ""},
    {"C", {3, 100}, 20.5, 15.25, "nozzle \"N2\""},
};

}  // namespace

// Qt Test runs the private slots in the order of declaration, with init() and cleanup() around
// each test and around each data row. A slot ending in _data only fills the table for the test of
// the same name.
class LocationsEditorTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void SaveNamesTheRowAndColumnOfTheFirstFault_data();
    void SaveNamesTheRowAndColumnOfTheFirstFault();
    void ANewJobIsSavedWithItsUnitsAndShownAgainWithItsSurveys();
    void ImportThenExportGivesWhatVeltaCliWrites();
    void AnExportThatCannotBeWrittenSaysWhy();
    void AFaultyFileIsRefusedWithItsLineAndColumn();
    void FillFromSheetAddsTheSlotsWithReadingsTheJobLacks();
    void RowsAreAddedAndRemovedFromTheKeyboard();
    void ClosingWithUnsavedEditsAsks_data();
    void ClosingWithUnsavedEditsAsks();
    void AFailedSaveKeepsTheEditsForAnotherTry();

  private:
    std::string ArchivePath() const {
        return m_env->Path(QStringLiteral("a.sqlite")).toStdString();
    }
    // Writes past the editor and its worker, over a connection of its own.
    void PutJob(const archive::Job& job);
    std::optional<archive::Job> FindJob(const std::string& name);
    // An editor showing `job`, once it has loaded.
    LocationsEditor* OpenEditor(const QString& job);
    static LocationsTable* Table(LocationsEditor* editor);
    static void SetCell(LocationsEditor* editor, int row, int column, const QString& text);
    static void Click(LocationsEditor* editor, const char* button);
    QStringList MessageTexts();

    // The other members depend on this one: ArchivePath() asks it for the path, so it must exist
    // before the worker is made.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ArchiveWorker> m_worker;
    // Null until a test makes a sheet; the editor reads the pointer through a callback and not
    // once at construction.
    std::unique_ptr<SheetModel> m_sheet;
};

// The environment comes first because ArchivePath() dereferences it. Dropping the sheet lets every
// test begin without one, whatever the test before it left.
void LocationsEditorTest::init() {
    m_env = std::make_unique<TestEnvironment>();
    m_worker = std::make_unique<ArchiveWorker>(ArchivePath());
    m_sheet.reset();
}

// The worker goes before the environment that supplied the path of its archive.
void LocationsEditorTest::cleanup() {
    m_worker.reset();
    m_env.reset();
}

// Creates the archive file on first use, so tests call this before they open an editor. The change
// counts only once the transaction is committed.
void LocationsEditorTest::PutJob(const archive::Job& job) {
    const auto archive = archive::OpenArchive(ArchivePath(), archive::OpenMode::CreateIfMissing);
    archive::Transaction transaction(*archive);
    archive->PutJob(job);
    transaction.Commit();
}

// Opens the archive afresh, so it sees what has been committed and not what the editor or worker
// holds in memory. Callers use the result without testing it where the job is known to exist.
std::optional<archive::Job> LocationsEditorTest::FindJob(const std::string& name) {
    return archive::OpenArchive(ArchivePath(), archive::OpenMode::Existing)->FindJob(name);
}

// Returns once the window is active, names the job and no longer shows the busy cursor, which
// marks the end of loading. The editor has no parent, so the test must delete it or have it close;
// tests that do either keep it in a QPointer, which turns null when the window deletes itself and
// makes a later delete harmless.
LocationsEditor* LocationsEditorTest::OpenEditor(const QString& job) {
    auto* editor = new LocationsEditor(
        *m_worker, [this] { return m_sheet.get(); }, nullptr);
    editor->show();
    editor->activateWindow();
    // QVERIFY and the QTRY macros leave the enclosing function with a plain return, which does not
    // compile in one that returns a pointer. The void lambda takes that return; a failure is
    // recorded, but this function goes on.
    [&] { QVERIFY(QTest::qWaitForWindowActive(editor)); }();
    editor->ShowJob(job);
    [&] { QTRY_COMPARE_WITH_TIMEOUT(editor->Job(), job, kWait); }();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(editor->cursor().shape() != Qt::BusyCursor, kWait); }();
    return editor;
}

LocationsTable* LocationsEditorTest::Table(LocationsEditor* editor) {
    return editor->findChild<LocationsTable*>(QStringLiteral("locations"));
}

// Row and column count from 0, while messages count rows from 1. The cell must already have an
// item, since the result is dereferenced without a check.
void LocationsEditorTest::SetCell(LocationsEditor* editor, int row, int column,
                                  const QString& text) {
    Table(editor)->item(row, column)->setText(text);
}

// The name is the button's object name, not its label.
void LocationsEditorTest::Click(LocationsEditor* editor, const char* button) {
    QTest::mouseClick(editor->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

// Taking the messages also empties the list, so each call gives only those shown since the last
// one.
QStringList LocationsEditorTest::MessageTexts() {
    QStringList texts;
    for (const MessageRequest& request : m_env->TakeMessages()) texts << request.text;
    return texts;
}

// The row is the number shown on screen, from 1, and the column is the table's own index. The
// message is only the beginning of the expected text. Each case spoils one cell of kThree and
// leaves the rest valid.
void LocationsEditorTest::SaveNamesTheRowAndColumnOfTheFirstFault_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    using C = LocationsTable;
    // C has nominal 20.5 and t-min 15.25; raising t-min to 21 puts it above the nominal.
    QTest::newRow("t-min above nominal") << 3 << int(C::Tmin) << "21"
                                         << "Row 3, t-min: t-min 21 is above the nominal 20.5";
    QTest::newRow("file out of range") << 2 << int(C::File) << "6"
                                       << "Row 2, File: 6 is out of range 1 to 5";
    QTest::newRow("row zero") << 1 << int(C::Row) << "0"
                              << "Row 1, Row: 0 is out of range 1 to 100";
    QTest::newRow("row not whole") << 1 << int(C::Row) << "1.5"
                                   << "Row 1, Row: \"1.5\" is not a whole number";
    QTest::newRow("nominal empty") << 2 << int(C::Nominal) << ""
                                   << "Row 2, Nominal: the cell is empty";
    QTest::newRow("nominal with unit") << 2 << int(C::Nominal) << "12mm"
                                       << "Row 2, Nominal: \"12mm\" is not a number";
    QTest::newRow("negative t-min") << 1 << int(C::Tmin) << "-1"
                                    << "Row 1, t-min: -1 is not greater than 0";
    // The third row's C becomes A, which row 1 already has; the fault is reported at the later of
    // the two rows.
    QTest::newRow("id twice") << 3 << int(C::Id) << "A"
                              << "Row 3, Location: the location A is defined twice";
    // A cell holding only spaces counts as empty.
    QTest::newRow("id empty") << 2 << int(C::Id) << "  "
                              << "Row 2, Location: the cell is empty";
    // B is at file 1 row 2; changing its row to 1 puts it on A's slot, and again the later row is
    // named.
    QTest::newRow("slot twice") << 2 << int(C::Row) << "1"
                                << "Row 2, Row: file 1 row 1 is already the slot of A";
}

// Each fault is refused before anything is written; the message names the table's row and
// column, and the cell gets the focus.
void LocationsEditorTest::SaveNamesTheRowAndColumnOfTheFirstFault() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, message);
    PutJob({"V-1", archive::Units::Millimetres, kThree});
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    // A blank row between them is skipped, yet the rows keep their numbers on screen.
    Table(editor)->insertRow(3);
    SetCell(editor, row - 1, column, text);
    // Drops whatever was shown while loading, so that the count below is that of Save alone.
    m_env->TakeMessages();
    Click(editor, "save");
    const QStringList messages = MessageTexts();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith(message), qPrintable(messages[0]));
    QCOMPARE(Table(editor)->currentRow(), row - 1);
    QCOMPARE(Table(editor)->currentColumn(), column);
    QVERIFY(editor->HasUnsavedEdits());
    // Were a write queued in spite of the fault, it would be finished by now and show in the
    // comparison below.
    m_worker->WaitForIdle();
    QCOMPARE(FindJob("V-1")->locations, kThree);
    delete editor;
}

// Follows one window through three stages: an existing job whose units are fixed, a new job that
// needs its units chosen, and a change to the first job, which must keep its survey.
void LocationsEditorTest::ANewJobIsSavedWithItsUnitsAndShownAgainWithItsSurveys() {
    PutJob({"V-1", archive::Units::Inches, kThree});
    {
        const auto archive = archive::OpenArchive(ArchivePath(), archive::OpenMode::Existing);
        archive::Transaction transaction(*archive);
        archive::Survey survey;
        survey.job = "V-1";
        survey.date = archive::ParseIsoDate("2024-05-02").value();
        survey.header.comments = {"", "", "", ""};
        // One reading for slot file 1 row 1, the place of A, given both as text and as a number.
        survey.readings = {{{1, 1}, "11.5", 11.5}};
        archive->InsertSurvey(survey);
        transaction.Commit();
    }
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    auto* units = editor->findChild<QComboBox*>(QStringLiteral("units"));
    QCOMPARE(units->currentText(), QStringLiteral("in"));
    // The units can be chosen only for a job that is not yet stored; they are locked again after
    // the first save below.
    QVERIFY(!units->isEnabled());
    QCOMPARE(Table(editor)->rowCount(), 3);
    QCOMPARE(Table(editor)->CellText(2, LocationsTable::Description),
             QStringLiteral("nozzle \"N2\""));

    // A job typed into the chooser is new: its units are to be chosen before it can be saved.
    auto* job = editor->findChild<QComboBox*>(QStringLiteral("job"));
    // The chooser's list arrives separately from the job, so the typing waits until V-1 is in it.
    QTRY_COMPARE_WITH_TIMEOUT(job->count(), 1, kWait);
    job->setFocus();
    // With the old name selected, the typed V-9 replaces it instead of being added to it.
    job->lineEdit()->selectAll();
    QTest::keyClicks(job->lineEdit(), QStringLiteral("V-9"));
    QTest::keyClick(job->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(editor->Job(), QStringLiteral("V-9"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(units->isEnabled(), kWait);
    QCOMPARE(Table(editor)->rowCount(), 0);
    // An index of -1 means that nothing is chosen, so no unit is taken by default.
    QCOMPARE(units->currentIndex(), -1);
    // The button adds a blank row 0 and AppendRow puts TML-1 after it; removing row 0 leaves one
    // complete row. The only thing left for Save to object to is the choice of units.
    Click(editor, "addRow");
    Table(editor)->AppendRow({"TML-1", "2", "7", "10", "8", "weld"});
    Table(editor)->removeRow(0);
    m_env->TakeMessages();
    Click(editor, "save");
    QCOMPARE(MessageTexts(),
             QStringList{"Choose the units of the new job V-9 (mm or in), then save again."});
    units->setCurrentIndex(units->findText(QStringLiteral("mm")));
    Click(editor, "save");
    QTRY_VERIFY_WITH_TIMEOUT(!editor->HasUnsavedEdits(), kWait);
    QVERIFY(!units->isEnabled());
    // The saved job joins the chooser without the window being opened again.
    QTRY_COMPARE_WITH_TIMEOUT(job->count(), 2, kWait);
    QCOMPARE(FindJob("V-9"),
             (std::optional<archive::Job>{
                 {"V-9", archive::Units::Millimetres, {{"TML-1", {2, 7}, 10, 8, "weld"}}}}));

    // Saving an existing job replaces its locations; its survey stays.
    editor->ShowJob(QStringLiteral("V-1"));
    QTRY_COMPARE_WITH_TIMEOUT(Table(editor)->rowCount(), 3, kWait);
    SetCell(editor, 0, LocationsTable::Nominal, QStringLiteral("12.75"));
    editor->Save();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->HasUnsavedEdits(), kWait);
    m_worker->WaitForIdle();
    QCOMPARE(FindJob("V-1")->locations[0].nominal, 12.75);
    const auto archive = archive::OpenArchive(ArchivePath(), archive::OpenMode::Existing);
    // Changing a location must not take the job's measurements with it.
    QCOMPARE(archive->ListSurveys(std::string("V-1")).size(), std::size_t(1));
    QVERIFY(MessageTexts().isEmpty());
    // With nothing unsaved the window closes without a question and then deletes itself.
    editor->close();
    QTRY_VERIFY(editor.isNull());
}

void LocationsEditorTest::ImportThenExportGivesWhatVeltaCliWrites() {
    const QString source = m_env->Path(QStringLiteral("in.csv"));
    QFile in(source);
    QVERIFY(in.open(QIODevice::WriteOnly));
    // The columns stand in another order than in the table, so they must be found by their header
    // names. The rows are out of id order, numbers such as 20.50 carry spare zeros, quotes are
    // doubled inside a quoted field, and the last row leaves out its description.
    in.write(
        "row,location,file,nominal,tmin,description\r\n"
        "100,C,3,20.50,15.25,\"nozzle \"\"N2\"\"\"\r\n"
        "1,A,1,12.0,9,\"shell, north\"\r\n"
        "2,B,1,12,9\r\n");
    in.close();
    // The job starts with a location Z that the file lacks; three rows after the import show that
    // the table was replaced and not added to.
    PutJob({"V-1", archive::Units::Millimetres, {{"Z", {5, 5}, 1, 1, ""}}});
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    // The answer must be queued before the click, because the import is finished when the click
    // returns.
    m_env->QueueFileAnswer(source);
    Click(editor, "importCsv");
    QCOMPARE(Table(editor)->rowCount(), 3);
    // An import changes only the table; the archive follows when it is saved.
    QVERIFY(editor->HasUnsavedEdits());
    editor->Save();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->HasUnsavedEdits(), kWait);
    m_worker->WaitForIdle();
    QCOMPARE(FindJob("V-1")->locations, kThree);

    const QString exported = m_env->Path(QStringLiteral("out.csv"));
    m_env->QueueFileAnswer(exported);
    Click(editor, "exportCsv");
    const FileDialogRequest request = m_env->FileRequests().last();
    QCOMPARE(request.kind, FileDialogRequest::Kind::Save);
    // The folder of the last import is remembered for the export.
    QCOMPARE(request.initialName, m_env->Path(QStringLiteral("V-1-locations.csv")));
    QFile out(exported);
    QVERIFY(out.open(QIODevice::ReadOnly));

    // A separate process reads the same archive file, and the dash after --export sends its CSV to
    // standard output.
    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velta-cli"),
              {"archive", "--archive", QString::fromStdString(ArchivePath()), "locations", "V-1",
               "--export", "-"});
    QVERIFY2(cli.waitForFinished(kWait), "velta-cli is built beside the tests");
    QCOMPARE(cli.exitCode(), 0);
    // The table's own order (import order) differs from the archive's (by id): compare the
    // lines as sets, then the header.
    const QByteArray cliBytes = cli.readAllStandardOutput();
    const QByteArray editorBytes = out.readAll();
    // The header stays at index 0 and only the lines after it are sorted. The line break at the
    // end gives one empty last element, which sorts to index 1 on both sides. Splitting gives at
    // least one element, so begin() + 1 is in range.
    auto sortedLines = [](const QByteArray& bytes) {
        QList<QByteArray> lines = bytes.split('\n');
        std::sort(lines.begin() + 1, lines.end());
        return lines;
    };
    QCOMPARE(sortedLines(editorBytes), sortedLines(cliBytes));
    // Two empty outputs would also compare equal; parsing three locations rules that out.
    QCOMPARE(archive::ParseLocationsCsv(editorBytes.toStdString()).size(), std::size_t(3));
    delete editor;
}

void LocationsEditorTest::AnExportThatCannotBeWrittenSaysWhy() {
    PutJob({"V-1", archive::Units::Millimetres, {{"Z", {5, 5}, 1, 1, ""}}});
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    // The folder "gone" was never made, so the file cannot be created in it.
    const QString target = m_env->Path(QStringLiteral("gone/out.csv"));
    m_env->QueueFileAnswer(target);
    Click(editor, "exportCsv");
    const QStringList messages = MessageTexts();
    QCOMPARE(messages.size(), 1);
    // The beginning and the end of the message are checked separately because the reason in the
    // brackets comes from the system.
    QVERIFY2(messages[0].startsWith(target + QStringLiteral(" could not be written (")),
             qPrintable(messages[0]));
    QVERIFY2(messages[0].endsWith(QStringLiteral("); choose another file or folder.")),
             qPrintable(messages[0]));
    QVERIFY(!QFileInfo::exists(target));
    delete editor;
}

void LocationsEditorTest::AFaultyFileIsRefusedWithItsLineAndColumn() {
    const QString source = m_env->Path(QStringLiteral("bad.csv"));
    QFile in(source);
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write("location,file,row,nominal,tmin\nA,1,1,12,9\nB,1,1,12,9\n");
    in.close();
    PutJob({"V-1", archive::Units::Millimetres, kThree});
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    m_env->TakeMessages();
    m_env->QueueFileAnswer(source);
    Click(editor, "importCsv");
    const QStringList messages = MessageTexts();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("bad.csv was not imported: line 3, column 3"),
             qPrintable(messages[0]));
    // The first line of the file was good, yet nothing of it reaches the table: a file is taken
    // whole or not at all.
    QCOMPARE(Table(editor)->rowCount(), 3);
    QVERIFY(!editor->HasUnsavedEdits());

    m_env->QueueFileAnswer(m_env->Path(QStringLiteral("missing.csv")));
    Click(editor, "importCsv");
    QVERIFY(MessageTexts().value(0).contains(QStringLiteral("could not be read")));
    delete editor;
}

// Goes from no sheet to a sheet with new slots, then to one with nothing new, and last completes
// and saves the added rows.
void LocationsEditorTest::FillFromSheetAddsTheSlotsWithReadingsTheJobLacks() {
    PutJob({"V-1", archive::Units::Millimetres, {{"TOP", {3, 100}, 20, 15, ""}}});
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    m_env->TakeMessages();
    Click(editor, "fillFromSheet");
    QCOMPARE(MessageTexts().value(0).left(33), QStringLiteral("There is no reading sheet to fill"));

    m_sheet = std::make_unique<SheetModel>();
    // File and row count from 0 here and from 1 in the table: (1, 41) becomes file 2 row 42 with
    // the id F2-R042. The (CLR) and the empty text add no row, and (2, 99) is the slot TOP has, so
    // three of the six add rows and the table grows from 1 to 4.
    m_sheet->SetReading(0, 0, L"12.10");
    m_sheet->SetReading(0, 1, L"(CLR)");
    m_sheet->SetReading(0, 2, L"");
    m_sheet->SetReading(1, 41, L"junk");  // a text the gauge held: still a reading
    m_sheet->SetReading(2, 99, L"19.5");  // the job's TOP already
    m_sheet->SetReading(4, 99, L"0.80");
    Click(editor, "fillFromSheet");
    LocationsTable* table = Table(editor);
    QCOMPARE(table->rowCount(), 4);
    const QStringList expected[] = {
        {"F1-R001", "1", "1"}, {"F2-R042", "2", "42"}, {"F5-R100", "5", "100"}};
    for (int i = 0; i < 3; ++i) {
        // Columns 0 to 2 are the id, the file and the row; table row 0 is still TOP, hence i + 1.
        for (int column = 0; column < 3; ++column) {
            QCOMPARE(table->CellText(i + 1, column), expected[i][column]);
        }
        QCOMPARE(table->CellText(i + 1, LocationsTable::Nominal), QString());
    }
    // The cursor waits in the first cell the user has to fill in, the nominal of the first added
    // row.
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(table->currentColumn(), int(LocationsTable::Nominal));

    // Nothing new the second time; Save names the first cell left empty.
    Click(editor, "fillFromSheet");
    QVERIFY(MessageTexts().value(0).startsWith(QStringLiteral("The sheet holds no reading")));
    QCOMPARE(table->rowCount(), 4);
    Click(editor, "save");
    QVERIFY(
        MessageTexts().value(0).startsWith(QStringLiteral("Row 2, Nominal: the cell is empty")));
    // Rows 1 to 3 are the added ones; 12 and 9 keep t-min below the nominal.
    for (int row = 1; row < 4; ++row) {
        SetCell(editor, row, LocationsTable::Nominal, QStringLiteral("12"));
        SetCell(editor, row, LocationsTable::Tmin, QStringLiteral("9"));
    }
    Click(editor, "save");
    QTRY_VERIFY_WITH_TIMEOUT(!editor->HasUnsavedEdits(), kWait);
    m_worker->WaitForIdle();
    QCOMPARE(FindJob("V-1")->locations.size(), std::size_t(4));
    delete editor;
}

void LocationsEditorTest::RowsAreAddedAndRemovedFromTheKeyboard() {
    PutJob({"V-1", archive::Units::Millimetres, kThree});
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    LocationsTable* table = Table(editor);
    table->setFocus();
    // Row 1 is B; once it is deleted, C moves up into its place.
    table->selectRow(1);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->CellText(1, LocationsTable::Id), QStringLiteral("C"));
    QVERIFY(editor->HasUnsavedEdits());
    QVERIFY(editor->windowTitle().startsWith(QStringLiteral("Locations of V-1")));

    // Alt+A is the keyboard shortcut of the button that adds a row.
    QTest::keyClick(table, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, kWait);  // the button's click is animated
    QCOMPARE(table->currentRow(), 2);
    QCOMPARE(table->currentColumn(), int(LocationsTable::Id));
    QTest::keyClicks(table, QStringLiteral("D"));  // any key starts editing the cell
    // Return goes to the widget that has the focus, which is now the cell's own editor and not the
    // table; this commits the text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(table->CellText(2, LocationsTable::Id), QStringLiteral("D"), kWait);

    // Escape closes; the unsaved edits are asked about, and Cancel keeps the window.
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(m_env->TakeMessages().size(), 1);
    QVERIFY(editor && editor->isVisible());
    delete editor;
}

// The last column is A's nominal in the archive afterwards: 13 if the edit was saved, otherwise
// the 12 it began with.
void LocationsEditorTest::ClosingWithUnsavedEditsAsks_data() {
    QTest::addColumn<MessageResult>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<double>("saved");
    QTest::newRow("Save") << MessageResult::Save << true << 13.0;
    QTest::newRow("Discard") << MessageResult::Discard << true << 12.0;
    QTest::newRow("Cancel") << MessageResult::Cancel << false << 12.0;
}

void LocationsEditorTest::ClosingWithUnsavedEditsAsks() {
    QFETCH(MessageResult, answer);
    QFETCH(bool, closes);
    QFETCH(double, saved);
    PutJob({"V-1", archive::Units::Millimetres, kThree});
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    SetCell(editor, 0, LocationsTable::Nominal, QStringLiteral("13"));
    m_env->TakeMessages();
    // Queued before close(), which asks its question before it returns.
    m_env->QueueQuestionAnswer(answer);
    editor->close();
    const QList<MessageRequest> asked = m_env->TakeMessages();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].buttons, MessageButtons::SaveDiscardCancel);
    QVERIFY(asked[0].text.contains(QStringLiteral("V-1")));
    if (closes) {
        // Saving goes through the worker, so the window may disappear only some time after close()
        // has returned.
        QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), kWait);
    } else {
        // Lets pending events run, so that a close or deletion already queued would show in the
        // next check.
        QTest::qWait(0);
        QVERIFY(editor && editor->isVisible() && editor->HasUnsavedEdits());
        QCOMPARE(Table(editor)->CellText(0, LocationsTable::Nominal), QStringLiteral("13"));
    }
    m_worker->WaitForIdle();
    QCOMPARE(FindJob("V-1")->locations[0].nominal, saved);
    // The pointer is null if the window has closed, and deleting null does nothing.
    delete editor;
}

// The archive cannot be written: the message says so, the window keeps every edit, and the
// same Save succeeds once the archive can be reached.
void LocationsEditorTest::AFailedSaveKeepsTheEditsForAnotherTry() {
    PutJob({"V-1", archive::Units::Millimetres, kThree});
    QPointer<LocationsEditor> editor = OpenEditor(QStringLiteral("V-1"));
    SetCell(editor, 0, LocationsTable::Nominal, QStringLiteral("13"));
    const QString notAnArchive = m_env->Path(QStringLiteral("text.sqlite"));
    QFile junk(notAnArchive);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // Plain x characters lack the header of a SQLite file, so the file exists but cannot be opened
    // as an archive.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    m_worker->SetUrl(notAnArchive.toStdString());
    m_env->TakeMessages();
    editor->Save();
    QStringList messages;
    // Each poll takes the messages and so empties the list; adding them to a variable keeps them
    // for the checks after the loop.
    QTRY_VERIFY_WITH_TIMEOUT((messages += MessageTexts(), !messages.isEmpty()), kWait);
    QVERIFY2(messages[0].contains(QStringLiteral("not an archive")), qPrintable(messages[0]));
    QVERIFY(editor->HasUnsavedEdits());
    QCOMPARE(Table(editor)->CellText(0, LocationsTable::Nominal), QStringLiteral("13"));

    // Only the worker's target changes; the window still holds the 13, so the second Save needs no
    // new input.
    m_worker->SetUrl(ArchivePath());
    editor->Save();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->HasUnsavedEdits(), kWait);
    m_worker->WaitForIdle();
    QCOMPARE(FindJob("V-1")->locations[0].nominal, 13.0);
    delete editor;
}

QTEST_MAIN(LocationsEditorTest)
#include "LocationsEditorTest.moc"
