// "Add Sheet to Archive": a sheet's readings become one survey of a job, and every answer the
// archive can give (no locations, other units, a survey on that date, no archive) is a
// question or a message with the dialog still open, so nothing the user chose is lost.
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "TestSupport.h"
#include "acquisition/DataFile.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaDoc.h"
#include "app/CommandIds.h"
#include "app/archive/AddToArchiveDialog.h"
#include "app/archive/ArchiveCommands.h"
#include "app/archive/ArchiveWorker.h"
#include "app/sheet/Download.h"
#include "archive/OpenArchive.h"

namespace {

// The messages shown once the archive's answer has come back (the first one ends the wait).
QList<MessageRequest> WaitForMessages(TestEnvironment& env) {
    // Polls while the event loop runs, so the archive's answer can arrive. After a minute without
    // a message the list comes back empty, and the caller's size check fails instead of the test
    // hanging.
    QList<MessageRequest> shown;
    (void)QTest::qWaitFor(
        [&] {
            shown += env.TakeMessages();
            return !shown.isEmpty();
        },
        60000);
    return shown;
}

class AddFixture {
  public:
    AddFixture() {
        // Only the path is noted here. The fixture makes no archive itself, so a test can start
        // without one.
        archiveUrl = env.DataFolder().toStdString() + "/velta/archive.sqlite";
        app = StartApp();
    }

    // A job with locations on FILE01's first two rows.
    void DefineJob(const std::string& name, archive::Units units) {
        // The transaction is declared after the archive it refers to, so it is destroyed first
        // when the method ends.
        auto archive = archive::OpenArchive(archiveUrl, archive::OpenMode::CreateIfMissing);
        archive::Transaction transaction(*archive);
        archive::Job job{name, units, {}};
        // The positions count from 1: {1, 1} and {1, 2} are readings[0][0] and readings[0][1] of
        // OpenSheet, so both readings there have a location.
        job.locations.push_back({"TML-1", {1, 1}, 12.0, 9.0, ""});
        job.locations.push_back({"TML-2", {1, 2}, 12.0, 9.0, ""});
        archive->PutJob(job);
        transaction.Commit();
    }

    std::vector<archive::SurveySummary> Surveys() {
        return archive::OpenArchive(archiveUrl, archive::OpenMode::CreateIfMissing)
            ->ListSurveys(std::nullopt);
    }

    // A data file of job `job` opened in a sheet that is then the current one.
    Download* OpenSheet(const std::wstring& job, const std::wstring& first = L"11.50") {
        // Two readings in the first gauge file, at rows 0 and 1. Each call writes the same
        // sheet.txt again, so a later call can offer other readings under the same job name.
        ReadingFile contents;
        contents.readings[0][0] = first;
        contents.readings[0][1] = L"10.75";
        contents.header.jobName = job;
        contents.header.operatorName = L"Ann";
        const QString path = env.Path(QStringLiteral("sheet.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return nullptr;
        file.write(QByteArray::fromStdString(FormatDataFile(contents)));
        // Closed before the application reads it, so that buffered text has reached the file.
        file.close();
        app->OpenDataFile(path);
        // Sheets are listed in the order they were made, so the last one is taken as the one just
        // opened. Failures return null for the caller to check, since QVERIFY returns without a
        // value and cannot be used in this method.
        const QList<Download*> sheets = SheetsOf(*app->MainFrame());
        if (sheets.isEmpty()) return nullptr;
        app->Document()->m_pSheet = sheets.last();
        return sheets.last();
    }

    // Runs the command as the menu would and returns the dialog it opened, or null when the
    // command ended without one.
    AddToArchiveDialog* OpenAddDialog() {
        app->Router().Execute(ID_ARCHIVE_ADD_SHEET);
        return AddToArchiveDialog::OpenOver(*app->MainFrame());
    }

    // Declared before app, so the application is destroyed first, while its environment still
    // exists.
    TestEnvironment env;
    std::string archiveUrl;
    std::unique_ptr<CVeltaApp> app;
};

}  // namespace

// Each slot builds its own AddFixture, so every test starts with a new application and
// environment.
class ArchiveAddTest : public QObject {
    Q_OBJECT

  private slots:
    void aSheetBecomesASurveyAndLearnsItsUnits();
    void questionsAndRefusalsKeepTheDialogOpen();
    void aSurveyOnTheSameDateIsReplacedOnlyWhenTheUserSaysSo();
    void anArchiveThatCannotBeOpenedIsToldAndTheAddCanBeRetried();
    void withoutASheetTheUserIsToldWhatToDo();
    void aFileTheArchiveHoldsIsOpenedWithItsJobsUnits();
};

// Follows one add from start to end: what the dialog fills in from the sheet, what is stored, and
// what the status bar and the sheet show afterwards.
void ArchiveAddTest::aSheetBecomesASurveyAndLearnsItsUnits() {
    AddFixture fixture;
    fixture.DefineJob("V-1", archive::Units::Inches);
    Download* sheet = fixture.OpenSheet(L"V-1");
    QVERIFY(sheet != nullptr);
    QVERIFY(!sheet->Model().Units());
    QCOMPARE(sheet->UnitsLabel()->text(), QString());

    AddToArchiveDialog* dialog = fixture.OpenAddDialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->JobBox()->currentText(), QStringLiteral("V-1"));
    QCOMPARE(dialog->OperatorEdit()->text(), QStringLiteral("Ann"));
    QCOMPARE(dialog->DateEdit()->date(), QDate::currentDate());
    // A file does not say its units: the dialog asks.
    QVERIFY(dialog->UnitsBox()->isVisibleTo(dialog));
    dialog->UnitsBox()->setCurrentText(QStringLiteral("Inches"));
    dialog->DateEdit()->setDate(QDate(2024, 5, 17));
    // Space presses the button through the keyboard path, where the other tests use click().
    QTest::keyClick(dialog->AddButton(), Qt::Key_Space);

    // The dialog closes once the add has succeeded, which happens after the click has returned.
    // The macro keeps the event loop running meanwhile; the archive is read only after this point.
    QTRY_VERIFY_WITH_TIMEOUT(AddToArchiveDialog::OpenOver(*fixture.app->MainFrame()) == nullptr,
                             60000);
    const auto surveys = fixture.Surveys();
    QCOMPARE(surveys.size(), std::size_t(1));
    QCOMPARE(surveys[0].job, std::string("V-1"));
    QCOMPARE(archive::FormatIsoDate(surveys[0].date), std::string("2024-05-17"));
    QCOMPARE(surveys[0].operatorName, std::string("Ann"));
    QCOMPARE(surveys[0].readings, 2);
    QCOMPARE(fixture.app->MainFrame()->statusBar()->currentMessage(),
             QStringLiteral("Survey %1 added to V-1").arg(surveys[0].id));
    // The sheet had no units before, so this text comes from the choice made in the dialog.
    QCOMPARE(sheet->UnitsLabel()->text(), QStringLiteral("Units: Inches"));
    QVERIFY(fixture.env.TakeMessages().isEmpty());
}

// Tries three adds in one dialog, each stopped for another reason: a job unknown to the archive, a
// job in other units, and an empty job name.
void ArchiveAddTest::questionsAndRefusalsKeepTheDialogOpen() {
    AddFixture fixture;
    fixture.DefineJob("MM-JOB", archive::Units::Millimetres);
    Download* sheet = fixture.OpenSheet(L"NEW-JOB");
    QVERIFY(sheet != nullptr);
    sheet->Model().SetUnits(ReadingUnits{kUnitsInches, kResolutionHigh});
    QCOMPARE(sheet->UnitsLabel()->text(), QStringLiteral("Units: Inches, HIGH"));

    AddToArchiveDialog* dialog = fixture.OpenAddDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(!dialog->UnitsBox()->isVisibleTo(dialog));  // the sheet knows them
    // NEW-JOB was never defined, so the add ends in a question about its locations and not in a
    // survey.
    dialog->AddButton()->click();
    QCOMPARE(WaitForMessages(fixture.env).size(), 1);
    // The "Yes" of the question (the test's answer) would open the locations editor.

    dialog->JobBox()->setEditText(QStringLiteral("MM-JOB"));
    dialog->AddButton()->click();
    // The job is in millimetres and the sheet in inches, and the message has to name both.
    QList<MessageRequest> messages = WaitForMessages(fixture.env);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.contains(QStringLiteral("kept in millimetres")) &&
                 messages[0].text.contains(QStringLiteral("in inches")),
             qPrintable(messages[0].text));
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->AddButton()->isEnabled());
    // Neither the unanswered locations nor the refused units left a survey behind.
    QVERIFY(fixture.Surveys().empty());

    dialog->JobBox()->setEditText(QString());
    dialog->AddButton()->click();
    // An empty name is refused during the click itself, so the message is there without waiting
    // for the archive.
    messages = fixture.env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.startsWith(QStringLiteral("Type the job")));
}

void ArchiveAddTest::aSurveyOnTheSameDateIsReplacedOnlyWhenTheUserSaysSo() {
    AddFixture fixture;
    fixture.DefineJob("V-1", archive::Units::Millimetres);
    QVERIFY(fixture.OpenSheet(L"V-1") != nullptr);
    // Both rounds add the same sheet on the same date; the operator differs, Ann then Bob, to tell
    // which survey is stored at the end. The units are left as the dialog offers them.
    for (int round = 0; round < 2; ++round) {
        AddToArchiveDialog* dialog = fixture.OpenAddDialog();
        QVERIFY(dialog != nullptr);
        dialog->DateEdit()->setDate(QDate(2025, 1, 2));
        dialog->OperatorEdit()->setText(round == 0 ? QStringLiteral("Ann") : QStringLiteral("Bob"));
        dialog->AddButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(AddToArchiveDialog::OpenOver(*fixture.app->MainFrame()) == nullptr,
                                 60000);
    }
    // The test answers Yes to every question: the second add replaced the first survey.
    const QList<MessageRequest> asked = fixture.env.TakeMessages();
    // One message over two rounds: the first add met no earlier survey and asked nothing, the
    // second asked once.
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].text.contains(QStringLiteral("already has survey 1 on 2025-01-02")),
             qPrintable(asked[0].text));
    const auto surveys = fixture.Surveys();
    // One survey by Bob means that the second add took the first one's place and was not stored
    // beside it.
    QCOMPARE(surveys.size(), std::size_t(1));
    QCOMPARE(surveys[0].operatorName, std::string("Bob"));
}

void ArchiveAddTest::anArchiveThatCannotBeOpenedIsToldAndTheAddCanBeRetried() {
    AddFixture fixture;
    QVERIFY(fixture.OpenSheet(L"V-1") != nullptr);
    // A file where the archive's folder should be: nothing can be made there.
    QFile blocker(fixture.env.DataFolder() + QStringLiteral("/velta"));
    // Opening for writing creates the empty file, whose name then keeps a folder from being made
    // there.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AddToArchiveDialog* dialog = fixture.OpenAddDialog();
    QVERIFY(dialog != nullptr);
    dialog->AddButton()->click();
    QList<MessageRequest> messages = WaitForMessages(fixture.env);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].icon, MessageIcon::Stop);
    QVERIFY2(messages[0].text.endsWith(QStringLiteral("press Add to try again.")),
             qPrintable(messages[0].text));
    // The retry below uses this same dialog, so it has to be open with its button enabled again
    // after the failure.
    QVERIFY(dialog->isVisible() && dialog->AddButton()->isEnabled());

    // The blocking file has to go first, because DefineJob creates the archive under that same
    // path.
    QVERIFY(blocker.remove());
    fixture.DefineJob("V-1", archive::Units::Millimetres);
    dialog->AddButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(AddToArchiveDialog::OpenOver(*fixture.app->MainFrame()) == nullptr,
                             60000);
    QCOMPARE(fixture.Surveys().size(), std::size_t(1));
}

void ArchiveAddTest::withoutASheetTheUserIsToldWhatToDo() {
    AddFixture fixture;
    // With no sheet the command stops at a message and no dialog opens; the message is there as
    // soon as the command returns.
    QVERIFY(fixture.OpenAddDialog() == nullptr);
    const QList<MessageRequest> messages = fixture.env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.startsWith(QStringLiteral("There is no sheet with readings")));
}

void ArchiveAddTest::aFileTheArchiveHoldsIsOpenedWithItsJobsUnits() {
    AddFixture fixture;
    // No archive yet: opening a file makes none.
    QVERIFY(fixture.OpenSheet(L"V-1") != nullptr);
    // The archive is looked at on a worker. Without this wait the next check could pass merely
    // because the worker had not got there yet.
    fixture.app->MainFrame()->Archive().Worker().WaitForIdle();
    QVERIFY(!QFile::exists(QString::fromStdString(fixture.archiveUrl)));

    // The job is defined and the sheet added after the first opening, so the archive then holds a
    // survey with exactly these readings.
    fixture.DefineJob("V-1", archive::Units::Inches);
    AddToArchiveDialog* dialog = fixture.OpenAddDialog();
    QVERIFY(dialog != nullptr);
    dialog->UnitsBox()->setCurrentText(QStringLiteral("Inches"));
    dialog->AddButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(AddToArchiveDialog::OpenOver(*fixture.app->MainFrame()) == nullptr,
                             60000);

    Download* again = fixture.OpenSheet(L"V-1");
    QVERIFY(again != nullptr);
    // The units arrive some time after the sheet has opened, so the label is polled. The file
    // itself does not state them; they come from the archive.
    QTRY_COMPARE_WITH_TIMEOUT(again->UnitsLabel()->text(), QStringLiteral("Units: Inches"), 60000);
    // Other readings under the same job name are not that survey.
    Download* other = fixture.OpenSheet(L"V-1", L"9.99");
    QVERIFY(other != nullptr);
    // Waiting for the worker and then handling pending events gives an answer time to reach the
    // sheet. Otherwise the units could be missing just because the answer was still on its way,
    // and the check would prove nothing.
    fixture.app->MainFrame()->Archive().Worker().WaitForIdle();
    QCoreApplication::processEvents();
    QVERIFY(!other->Model().Units());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ArchiveAddTest)
#include "ArchiveAddTest.moc"
