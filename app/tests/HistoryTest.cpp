// The archive's History window on real SQLite archives in a temporary folder: paging as the
// view scrolls, the filter, sorting, deleting, opening a survey as a reading sheet, refreshing
// and a failing archive.
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <map>

#include "TestSupport.h"
#include "acquisition/DataFile.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaDoc.h"
#include "app/SheetOpener.h"
#include "app/UnsavedSheets.h"
#include "app/archive/ArchiveWorker.h"
#include "app/archive/HistoryWindow.h"
#include "app/sheet/Download.h"
#include "archive/ImportMeasurements.h"
#include "archive/MeasurementsCsv.h"
#include "archive/OpenArchive.h"
#include "archive/SurveyDataFile.h"
#include "sheet/ControlIds.h"

namespace {

using archive::SurveyId;

// Large enough that the paging test can tell a few loaded pages from the whole archive: it
// requires fewer than a tenth of these rows, 10,000, after the window opens.
constexpr int kLargeArchiveSurveys = 100000;

// The text has to be a valid ISO date, because value() is called on the parse result without
// checking it first.
archive::Date On(const char* iso) { return archive::ParseIsoDate(iso).value(); }

// Gives a test its own connection to the file, separate from the worker's. The caller owns it;
// written as *OpenDirect(path) inside a call, it lives until the end of that statement, so it is
// closed before the next line runs.
std::unique_ptr<archive::Archive> OpenDirect(const QString& path) {
    return archive::OpenArchive(path.toStdString(), archive::OpenMode::CreateIfMissing);
}

// The tests define a job here before they store surveys that name it. All jobs go in under one
// transaction, committed once at the end.
void DefineJobs(archive::Archive& archive, std::initializer_list<const char*> jobs) {
    archive::Transaction transaction(archive);
    for (const char* job : jobs) archive.PutJob({job, archive::Units::Millimetres, {}});
    transaction.Commit();
}

// Builds a survey in memory with no id set; Store returns the id. The texts become readings of
// column 1, with rows counted from 1, and an empty text still takes a row: {"5", "", "6"} gives
// rows 1, 2 and 3. Each reading keeps its raw text beside what MeasurementOf makes of it.
archive::Survey SurveyOf(const std::string& job, archive::Date date,
                         const std::string& operatorName, const std::vector<std::string>& texts) {
    archive::Survey survey;
    survey.job = job;
    survey.date = date;
    survey.operatorName = operatorName;
    survey.header = {job, archive::FormatIsoDate(date), operatorName, {"", "", "", ""}};
    for (int row = 1; const std::string& text : texts) {
        survey.readings.push_back({{1, row++}, text, archive::MeasurementOf(text)});
    }
    return survey;
}

// Commits each survey in a transaction of its own, so another connection to the same file can see
// it once this returns.
SurveyId Store(archive::Archive& archive, const archive::Survey& survey) {
    archive::Transaction transaction(archive);
    const SurveyId id = archive.InsertSurvey(survey);
    transaction.Commit();
    return id;
}

// Five surveys that each order puts in a different sequence; numbered 1 … 5 in the tests.
std::vector<SurveyId> StoreFiveSurveys(archive::Archive& archive) {
    // Each awkward character occurs in one survey only, which lets the filter test name the exact
    // match: the underscore in Tank_2, the percent sign in survey 3, the single quote in survey 4
    // and the double quotes in survey 2.
    DefineJobs(archive, {"V-101", "P-7", "Tank_2"});
    // A braced list is evaluated from left to right, so the surveys are inserted in the order
    // written. The tests rely on this when they expect sorting by id to give 1 to 5.
    return {
        Store(archive, SurveyOf("V-101", On("2021-05-01"), "Zoe", {"11", "12", "13"})),
        Store(archive, SurveyOf("P-7", On("2023-01-01"), "amy \"the eye\"", {"4"})),
        Store(archive, SurveyOf("V-101", On("2019-02-03"), "Bob 100%", {"(CLR)x", "0"})),
        Store(archive, SurveyOf("Tank_2", On("2020-07-07"), "O'Hara", {"1", "2"})),
        Store(archive, SurveyOf("P-7", On("2020-07-07"), "Zoe", {"5", "", "6"})),
    };
}

// 100,000 surveys of 100 jobs, one measurement each, imported as a measurements file.
void StoreManySurveys(archive::Archive& archive) {
    std::string csv = std::string(archive::kMeasurementsHeader) + "\n";
    for (int i = 0; i < kLargeArchiveSurveys; ++i) {
        // The remainder picks the job and the quotient the date, so no two lines share both: i =
        // 12345 gives Job 45 on Date{123}. Each job gets 1,000 consecutive dates.
        csv += "Job " + std::to_string(i % 100) + ",TML-1,1,1,12,9,mm," +
               archive::FormatIsoDate(archive::Date{i / 100}) + ",10.5,Operator " +
               std::to_string(i % 7) + "\n";
    }
    archive::ImportMeasurements(archive, csv);
}

// Answers every question with the next queued answer (No when none is left) and keeps every
// message, so a test can read what the user was asked and told.
class MessageLog {
  public:
    // The responder captures this, so the log must outlive whatever may still show a message. The
    // tests declare it before the worker and the window, which are therefore destroyed first.
    MessageLog() {
        MessageBoxService::SetResponder([this](const MessageRequest& request) {
            requests.append(request);
            // Plain messages return before the queue is touched, so a queued answer is kept for
            // the next yes/no question.
            if (request.buttons != MessageButtons::YesNo) return MessageResult::Ok;
            if (answers.empty()) return MessageResult::No;
            const MessageResult answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    QList<MessageRequest> requests;
    std::deque<MessageResult> answers;
};

// Reads the ids from the table's own model in the order shown. Only rows loaded so far are
// included, so on a large archive this is the pages fetched, not every survey.
QList<SurveyId> ShownIds(const HistoryWindow& window) {
    QList<SurveyId> ids;
    const QAbstractItemModel& model = *window.Table()->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        ids.append(model.index(row, HistoryModel::kIdColumn).data().toLongLong());
    }
    return ids;
}

// Turns the 1-based survey numbers used in the expectations into archive ids: {2, 5} picks ids[1]
// and ids[4].
QList<SurveyId> IdsNumbered(const std::vector<SurveyId>& ids, std::initializer_list<int> numbers) {
    QList<SurveyId> wanted;
    for (int number : numbers) wanted.append(ids[static_cast<std::size_t>(number - 1)]);
    return wanted;
}

// Waits until the window has its first answer from the archive and nothing is pending.
bool Settled(ArchiveWorker& worker, HistoryWindow& window) {
    // Returns at once if the count is already known, as it may be on later calls; the waiting is
    // then left to WaitForIdle. False means no count came within 30 seconds.
    if (!QTest::qWaitFor([&] { return window.Model().Count().has_value(); }, 30000)) return false;
    worker.WaitForIdle();
    // Has to follow WaitForIdle: results handed to this thread as events take effect only when the
    // events are processed, and the tests read the window straight afterwards.
    QCoreApplication::processEvents();
    return true;
}

// Focus goes to the table first because some tests follow with a key press that the table has to
// receive. Rows count from 0 in the order shown.
void SelectRow(HistoryWindow& window, int row) {
    window.Table()->setFocus();
    window.Table()->selectRow(row);
}

// Sends a real mouse click, so the header's own sort handling runs. The position is relative to
// the viewport, where the click is delivered: a section starting at 100 and 60 wide is clicked at
// 130.
void ClickHeader(HistoryWindow& window, int column) {
    QHeaderView* header = window.Table()->horizontalHeader();
    const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

// Every text a reading sheet shows that File Open fills: cells, header edits, statistics.
QStringList SheetTexts(Download& sheet) {
    // The cells are listed column by column, so the cell of a column and row is at (column - 1) *
    // 100 + row. The 500 cells are followed by seven edits and four labels, 511 texts in all;
    // changing the order breaks the fixed indexes used in the open test.
    QStringList texts;
    for (int column = 1; column <= 5; ++column) {  // column 0 numbers the rows
        for (int row = 0; row < 100; ++row) {
            texts << QString::fromStdWString(sheet.CellText(row, column));
        }
    }
    for (int id : {IDC_JOB_NAME, IDC_DATE, IDC_OPERATOR, IDC_COMMENT1, IDC_COMMENT4, IDC_LIMIT1,
                   IDC_LIMIT5}) {
        texts << sheet.Edit(id)->text();
    }
    for (int id : {IDC_READING_COUNT, IDC_MEAN, IDC_MAXIMUM, IDC_MINIMUM}) {
        texts << sheet.Label(id)->text();
    }
    return texts;
}

}  // namespace

// Qt Test runs the private slots in the order declared, initTestCase before the others, and runs a
// slot once per row of the slot with the same name plus _data. The small archives are made afresh
// in each test; only the large one is shared, and the one test using it just reads it.
class HistoryTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void pagesArriveAsTheViewScrolls();
    void filterMatchesLiterally_data();
    void filterMatchesLiterally();
    void sortsByEveryColumnAndRemembersIt();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deletingASurveyGoneElsewhereSaysSo();
    void openShowsWhatFileOpenShowsOfTheDataFile();
    void refreshShowsSurveysAddedElsewhere();
    void showForRaisesTheWindowAlreadyOpen();
    void aFailingArchiveIsToldAndKeepsTheFilter();

  private:
    // Deletes the folder with the large archive when the test object is destroyed, so the path in
    // m_largeArchive is good for the whole run.
    QTemporaryDir m_largeFolder;
    QString m_largeArchive;
};

void HistoryTest::initTestCase() {
    m_largeArchive = m_largeFolder.filePath(QStringLiteral("large.sqlite"));
    // The connection is a temporary that ends with this statement, so the import is finished and
    // the file closed before any worker opens it.
    StoreManySurveys(*OpenDirect(m_largeArchive));
}

void HistoryTest::pagesArriveAsTheViewScrolls() {
    TestEnvironment env;
    ArchiveWorker worker(m_largeArchive.toStdString());
    HistoryWindow window(worker, {}, nullptr);
    window.show();
    QVERIFY(Settled(worker, window));
    // The status line counts the whole archive, although only the first rows have been loaded at
    // this point.
    QCOMPARE(window.StatusLine()->text(), QStringLiteral("100000 surveys in the archive"));
    const int first = window.Table()->model()->rowCount();
    // The view may fetch more than one page to fill itself, so the first row count is only
    // bounded: at least one page and below 10,000.
    QVERIFY2(first >= HistoryModel::kPageSize && first < kLargeArchiveSurveys / 10,
             qPrintable(QString::number(first)));

    // Each scroll to the end asks for the next page, and only that.
    for (int scroll = 1; scroll <= 3; ++scroll) {
        const int before = window.Table()->model()->rowCount();
        window.Table()->scrollToBottom();
        QTRY_VERIFY_WITH_TIMEOUT(window.Table()->model()->rowCount() > before, 30000);
        // The check above passes as soon as any rows arrive. Letting the worker finish before
        // comparing is what would reveal a second page requested by the same scroll.
        worker.WaitForIdle();
        QCoreApplication::processEvents();
        QCOMPARE(window.Table()->model()->rowCount(), before + HistoryModel::kPageSize);
    }
    const QList<SurveyId> ids = ShownIds(window);
    // A new archive numbers its surveys from 1, so row 0 must hold id 1, row 1 id 2 and so on. A
    // row repeated or skipped where two pages meet would break the sequence.
    for (int row = 0; row < ids.size(); ++row) QCOMPARE(ids[row], SurveyId{row + 1});
}

// The numbers under "matching" are those of StoreFiveSurveys, in the order the window should list
// them. An empty status means that the status line is not checked for that row.
void HistoryTest::filterMatchesLiterally_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("matching");
    QTest::addColumn<QString>("status");
    // Taken as a wildcard, the percent sign would match all five surveys; taken literally, it
    // occurs only in the operator "Bob 100%".
    QTest::newRow("percent is no wildcard")
        << "%" << QList<int>{3} << QStringLiteral("1 survey match \u201c%\u201d");
    QTest::newRow("underscore is no wildcard")
        << "_" << QList<int>{4} << QStringLiteral("1 survey match \u201c_\u201d");
    QTest::newRow("single quote") << "O'H" << QList<int>{4} << QString();
    QTest::newRow("double quote") << "\"the" << QList<int>{2} << QString();
    // The jobs are stored as "P-7", so the lower-case filter finds surveys 2 and 5 only if case is
    // ignored.
    QTest::newRow("job in either case") << "p-7" << QList<int>{2, 5} << QString();
    // Part of a date is enough: surveys 4 and 5 are both dated 2020-07-07.
    QTest::newRow("date") << "2020-07" << QList<int>{4, 5}
                          << QStringLiteral("2 surveys match \u201c2020-07\u201d");
    QTest::newRow("nothing") << "zz" << QList<int>{}
                             << QStringLiteral("0 surveys match \u201czz\u201d");
}

void HistoryTest::filterMatchesLiterally() {
    QFETCH(QString, filter);
    QFETCH(QList<int>, matching);
    QFETCH(QString, status);
    TestEnvironment env;
    const QString path = env.Path(QStringLiteral("archive.sqlite"));
    const std::vector<SurveyId> ids = StoreFiveSurveys(*OpenDirect(path));
    ArchiveWorker worker(path.toStdString());
    HistoryWindow window(worker, {}, nullptr);
    window.show();
    QVERIFY(Settled(worker, window));

    QTest::keyClicks(window.FilterBox(), filter);
    // Return applies the filter without waiting for typing to settle, so Settled can follow
    // directly. The clearing further down sends no Return and therefore polls with a timeout.
    QTest::keyClick(window.FilterBox(), Qt::Key_Return);
    QVERIFY(Settled(worker, window));
    QList<SurveyId> expected;
    for (int number : matching) expected.append(ids[static_cast<std::size_t>(number - 1)]);
    QCOMPARE(ShownIds(window), expected);
    if (!status.isEmpty()) QCOMPARE(window.StatusLine()->text(), status);

    // Emptying the box shows every survey again, once typing has settled.
    window.FilterBox()->clear();
    QTRY_COMPARE_WITH_TIMEOUT(ShownIds(window).size(), 5, 30000);
}

void HistoryTest::sortsByEveryColumnAndRemembersIt() {
    TestEnvironment env;
    const QString path = env.Path(QStringLiteral("archive.sqlite"));
    const std::vector<SurveyId> ids = StoreFiveSurveys(*OpenDirect(path));
    ArchiveWorker worker(path.toStdString());
    struct Case {
        int column;
        std::initializer_list<int> ascending;
    };
    // Ties follow the id: surveys 4 and 5 share a date and come as 4, 5. Operators sort capitals
    // first, which puts "amy" after both Zoes. The order by readings fits counts of 0, 1, 2, 2 and
    // 3, where "(CLR)x", "0" and the empty text do not count as measurements.
    const Case cases[] = {
        {HistoryModel::kJobColumn, {5, 2, 4, 3, 1}},  // by job, then date
        {HistoryModel::kDateColumn, {3, 4, 5, 1, 2}},
        {HistoryModel::kOperatorColumn, {3, 4, 1, 5, 2}},
        {HistoryModel::kReadingsColumn, {3, 2, 4, 5, 1}},
        {HistoryModel::kIdColumn, {1, 2, 3, 4, 5}},
    };
    {
        // This window is destroyed at the end of the block, before the second one is built, so the
        // order the second one shows must have been kept outside the window.
        HistoryWindow window(worker, {}, nullptr);
        window.show();
        QVERIFY(Settled(worker, window));
        // With no order remembered yet, the window lists the surveys by ascending id.
        QCOMPARE(ShownIds(window), IdsNumbered(ids, {1, 2, 3, 4, 5}));
        for (const Case& c : cases) {
            const QList<SurveyId> ascending = IdsNumbered(ids, c.ascending);
            // The exact reverse, ties included: by date, descending is 2, 1, 5, 4, 3, with survey
            // 5 now before 4.
            const QList<SurveyId> descending(ascending.rbegin(), ascending.rend());
            // A click sorts by a new column ascending, a second click turns the order round.
            ClickHeader(window, c.column);
            QVERIFY(Settled(worker, window));
            // The direction is read from the header's indicator, so the rows are checked against
            // what the header claims. Whichever way the first click sorts, the second must give
            // the opposite.
            const bool startsAscending =
                window.Table()->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder;
            QCOMPARE(ShownIds(window), startsAscending ? ascending : descending);
            ClickHeader(window, c.column);
            QVERIFY(Settled(worker, window));
            QCOMPARE(ShownIds(window), startsAscending ? descending : ascending);
        }
        ClickHeader(window, HistoryModel::kDateColumn);
        QVERIFY(Settled(worker, window));
        // The reopened window is checked against descending dates, so a second click is made if
        // the first one gave ascending order.
        if (window.Table()->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder) {
            ClickHeader(window, HistoryModel::kDateColumn);
            QVERIFY(Settled(worker, window));
        }
    }
    // The next History opens in the order the last one was left in.
    HistoryWindow reopened(worker, {}, nullptr);
    reopened.show();
    QVERIFY(Settled(worker, reopened));
    QCOMPARE(reopened.Table()->horizontalHeader()->sortIndicatorSection(),
             int{HistoryModel::kDateColumn});
    // Descending dates: 2023 (survey 2), 2021 (1), the two of 2020 (5, 4) and 2019 (3).
    QCOMPARE(ShownIds(reopened), IdsNumbered(ids, {2, 1, 5, 4, 3}));
}

// The answer travels as an int and is cast back to MessageResult in the test. Both rows expect the
// question; they differ in whether the survey is gone afterwards.
void HistoryTest::deleteAsksFirst_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("confirmed") << int(MessageResult::Yes) << true;
    QTest::newRow("cancelled") << int(MessageResult::No) << false;
}

void HistoryTest::deleteAsksFirst() {
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    TestEnvironment env;
    MessageLog messages;
    messages.answers.push_back(static_cast<MessageResult>(answer));
    const QString path = env.Path(QStringLiteral("archive.sqlite"));
    const std::vector<SurveyId> ids = StoreFiveSurveys(*OpenDirect(path));
    ArchiveWorker worker(path.toStdString());
    HistoryWindow window(worker, {}, nullptr);
    window.show();
    // Key presses depend on the window being active, so the test waits for that before it sends
    // Delete.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(Settled(worker, window));

    // Rows count from 0 and the list is in id order, so row 3 is survey 4, the one of job Tank_2.
    SelectRow(window, 3);
    QTest::keyClick(window.Table(), Qt::Key_Delete);
    // Checked without waiting: the question has to be asked while the key press is being handled.
    QCOMPARE(messages.requests.size(), 1);
    QCOMPARE(messages.requests[0].buttons, MessageButtons::YesNo);
    QVERIFY2(
        messages.requests[0].text.startsWith(
            QStringLiteral("Delete survey %1 of job \"Tank_2\" on 2020-07-07 from the archive?")
                .arg(ids[3])),
        qPrintable(messages.requests[0].text));
    QVERIFY(Settled(worker, window));
    const QList<SurveyId> all = IdsNumbered(ids, {1, 2, 3, 4, 5});
    QCOMPARE(ShownIds(window), deleted ? IdsNumbered(ids, {1, 2, 3, 5}) : all);
    // Looks in the file through a separate connection, so the result does not rest on what the
    // window shows.
    QCOMPARE(OpenDirect(path)->LoadSurvey(ids[3]).has_value(), !deleted);
    QCOMPARE(window.StatusLine()->text(),
             QStringLiteral("%1 surveys in the archive").arg(deleted ? 4 : 5));
    // Neither a completed nor a cancelled deletion is followed by another message.
    QCOMPARE(messages.requests.size(), 1);

    // Delete in the filter box deletes text, not a survey.
    QTest::keyClicks(window.FilterBox(), QStringLiteral("ab"));
    // Home puts the cursor before the "a", so Delete has a character to remove and leaves "b".
    // Without it the cursor would be at the end with nothing to delete.
    QTest::keyClick(window.FilterBox(), Qt::Key_Home);
    QTest::keyClick(window.FilterBox(), Qt::Key_Delete);
    QCOMPARE(window.FilterBox()->text(), QStringLiteral("b"));
    QCOMPARE(messages.requests.size(), 1);
}

void HistoryTest::deletingASurveyGoneElsewhereSaysSo() {
    TestEnvironment env;
    MessageLog messages;
    messages.answers.push_back(MessageResult::Yes);
    const QString path = env.Path(QStringLiteral("archive.sqlite"));
    const std::vector<SurveyId> ids = StoreFiveSurveys(*OpenDirect(path));
    ArchiveWorker worker(path.toStdString());
    HistoryWindow window(worker, {}, nullptr);
    window.show();
    QVERIFY(Settled(worker, window));
    {
        // The deletion is committed and this connection closed at the end of the block. The window
        // is not told, so its row 0 still shows survey 1 when it is selected below.
        auto other = OpenDirect(path);
        archive::Transaction transaction(*other);
        other->DeleteSurvey(ids[0]);
        transaction.Commit();
    }
    SelectRow(window, 0);
    window.DeleteSelected();
    // The first request is the question, answered Yes from the queue. The second comes only after
    // the worker has tried the deletion, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(messages.requests.size(), 2, 30000);
    QCOMPARE(messages.requests[1].icon, MessageIcon::Information);
    QVERIFY2(
        messages.requests[1].text.startsWith(
            QStringLiteral("The archive no longer holds survey %1 of job \"V-101\"").arg(ids[0])),
        qPrintable(messages.requests[1].text));
    // The stale row has gone as well, without a refresh by the user.
    QCOMPARE(ShownIds(window), IdsNumbered(ids, {2, 3, 4, 5}));
}

void HistoryTest::openShowsWhatFileOpenShowsOfTheDataFile() {
    TestEnvironment env;
    auto app = StartApp();
    // The first index is the column and the second the row, both from 0, so [4][99] is the last
    // cell of the fifth column. "junk" is there so that a text that is no number is also compared
    // between the two ways of opening.
    ReadingFile file;
    file.readings[0][0] = L"12.3";
    file.readings[0][1] = L"15.0";
    file.readings[2][0] = L"junk";
    file.readings[4][99] = L"9.8";
    file.header.jobName = L"Tank 4";
    file.header.date = L"2024-03-05";
    file.header.operatorName = L"Ana";
    file.header.comments = {L"north wall", L"", L"", L"last line"};
    const QString dataFile = env.Path(QStringLiteral("tank4.txt"));
    QVERIFY(WriteDataFile(dataFile.toStdWString(), file).Saved());
    QFile written(dataFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The survey is made from the very bytes File Open will read later, so a difference between
    // the two sheets can only come from the way they are opened.
    archive::Survey survey = archive::SurveyFromDataFile(written.readAll().toStdString());
    // Job, date and operator are set on the survey itself with the values of the file's header.
    // The job must match the name given to DefineJobs below.
    survey.job = "Tank 4";
    survey.date = On("2024-03-05");
    survey.operatorName = "Ana";
    const QString path = env.Path(QStringLiteral("archive.sqlite"));
    SurveyId id = 0;
    {
        auto archive = OpenDirect(path);
        DefineJobs(*archive, {"Tank 4"});
        // Stored before the five other surveys, so it has the lowest id and appears in row 0,
        // which is selected below.
        id = Store(*archive, survey);
        StoreFiveSurveys(*archive);
    }

    ArchiveWorker worker(path.toStdString());
    QList<archive::SurveyId> opened;
    HistoryWindow window(
        worker,
        [&](const archive::Survey& survey) {
            // Recording the id lets the test wait for the survey to arrive, since the callback
            // runs some time after the key press.
            opened.append(survey.id);
            OpenSheetFromSurvey(*app->MainFrame(), *app->Document(), survey);
        },
        app->MainFrame());
    window.show();
    QVERIFY(Settled(worker, window));
    QCOMPARE(ShownIds(window).front(), id);

    SelectRow(window, 0);
    QTest::keyClick(window.Table(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    QCOMPARE(opened.front(), id);
    QList<Download*> sheets = SheetsOf(*app->MainFrame());
    QCOMPARE(sheets.size(), 1);
    Download* fromArchive = sheets.back();
    QVERIFY(fromArchive->isVisible());
    QVERIFY(!fromArchive->HasUnsavedChanges());
    QCOMPARE(fromArchive->Description(),
             QStringLiteral("Sheet of survey %1 of job \"Tank 4\" on 2024-03-05 (Job Name: Tank 4)")
                 .arg(id));
    const QStringList archiveTexts = SheetTexts(*fromArchive);
    // Taken before the second sheet is opened, because the same session member is read again
    // afterwards for the comparison.
    const auto archiveGrid = app->Session().ReadingGrid;

    OpenSheetFromPath(*app->MainFrame(), *app->Document(), dataFile);
    sheets = SheetsOf(*app->MainFrame());
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(archiveTexts, SheetTexts(*sheets.back()));
    QCOMPARE(archiveGrid, app->Session().ReadingGrid);
    // Fixed values are checked too, since two sheets that were both empty would also compare
    // equal.
    QCOMPARE(archiveTexts.front(), QStringLiteral("12.3"));
    // Index 499 is (5 - 1) * 100 + 99: column 5, row 99, the cell filled from readings[4][99].
    QCOMPARE(archiveTexts[499], QStringLiteral("9.8"));

    // A double-click opens too; nothing opened from the archive is unsaved at exit.
    const QRect secondRow = window.Table()->visualRect(window.Table()->model()->index(1, 1));
    // A double-click's first press comes as a click of its own.
    QTest::mouseClick(window.Table()->viewport(), Qt::LeftButton, {}, secondRow.center());
    QTest::mouseDClick(window.Table()->viewport(), Qt::LeftButton, {}, secondRow.center());
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 30000);
    QCOMPARE(opened.back(), ShownIds(window)[1]);
    QVERIFY(env.TakeMessages().isEmpty());
    // Must return true without asking anything; the check that follows confirms that no message
    // was shown.
    QVERIFY(MayEndWithSheetsOf(*app->MainFrame(), *app->Document()));
    QVERIFY(env.TakeMessages().isEmpty());
}

void HistoryTest::refreshShowsSurveysAddedElsewhere() {
    TestEnvironment env;
    const QString path = env.Path(QStringLiteral("archive.sqlite"));
    const std::vector<SurveyId> ids = StoreFiveSurveys(*OpenDirect(path));
    ArchiveWorker worker(path.toStdString());
    HistoryWindow window(worker, {}, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(Settled(worker, window));
    // Added through a connection of its own, so the window cannot know of it. It still lists five
    // surveys until F5 is pressed.
    const SurveyId added =
        Store(*OpenDirect(path), SurveyOf("P-7", On("2025-01-01"), "Kim", {"3.5"}));
    QCOMPARE(ShownIds(window).size(), 5);
    QTest::keyClick(window.Table(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(ShownIds(window).size(), 6, 30000);
    // The newest survey has the highest id and the list is in ascending id order, so it comes
    // last.
    QCOMPARE(ShownIds(window).back(), added);
    QCOMPARE(window.StatusLine()->text(), QStringLiteral("6 surveys in the archive"));
}

void HistoryTest::showForRaisesTheWindowAlreadyOpen() {
    TestEnvironment env;
    auto app = StartApp();
    // No archive exists at this path yet, and the window is expected to show it as empty, with 0
    // surveys, and not as a failure.
    ArchiveWorker worker(env.Path(QStringLiteral("archive.sqlite")).toStdString());
    // A QPointer turns null when its object is deleted, which is how the test sees below that
    // closing the window destroys it.
    QPointer<HistoryWindow> first = HistoryWindow::ShowFor(worker, {}, app->MainFrame());
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow());
    QCOMPARE(first->parentWidget(), app->MainFrame());
    QCOMPARE(HistoryWindow::ShowFor(worker, {}, app->MainFrame()), first.data());
    QVERIFY(Settled(worker, *first));
    QCOMPARE(first->StatusLine()->text(), QStringLiteral("0 surveys in the archive"));
    // Closed, it is gone; the next call opens a new one.
    first->close();
    // Polled because the deletion may happen only once events are processed after close() returns.
    QTRY_VERIFY(first.isNull());
    QVERIFY(HistoryWindow::ShowFor(worker, {}, app->MainFrame()) != nullptr);
}

void HistoryTest::aFailingArchiveIsToldAndKeepsTheFilter() {
    TestEnvironment env;
    MessageLog messages;
    const QString path = env.Path(QStringLiteral("archive.sqlite"));
    StoreFiveSurveys(*OpenDirect(path));
    ArchiveWorker worker(path.toStdString());
    HistoryWindow window(worker, {}, nullptr);
    window.show();
    QVERIFY(Settled(worker, window));
    QTest::keyClicks(window.FilterBox(), QStringLiteral("Zoe"));

    // The archive cannot be reached any more: where its folder was is now a plain file.
    QFile blocked(env.Path(QStringLiteral("gone")));
    QVERIFY(blocked.open(QIODevice::WriteOnly));
    blocked.close();
    // The path now leads through "gone", a plain file, so no archive can be opened or created
    // there.
    worker.SetUrl(env.Path(QStringLiteral("gone/archive.sqlite")).toStdString());
    window.Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(messages.requests.size(), 1, 30000);
    QCOMPARE(messages.requests[0].icon, MessageIcon::Stop);
    // The message has to name the place that failed, so the user can tell which archive is meant.
    QVERIFY2(messages.requests[0].text.contains(env.Path(QStringLiteral("gone"))),
             qPrintable(messages.requests[0].text));
    QVERIFY(messages.requests[0].text.front().isUpper());
    QCOMPARE(window.StatusLine()->text(),
             QStringLiteral("The archive could not be read; press F5 to try again."));
    QCOMPARE(window.FilterBox()->text(), QStringLiteral("Zoe"));
    // One message, however the view scrolls after it.
    window.Table()->scrollToBottom();
    worker.WaitForIdle();
    QCoreApplication::processEvents();
    QCOMPARE(messages.requests.size(), 1);

    // Back on the archive, F5 lists what it holds under the filter kept.
    worker.SetUrl(path.toStdString());
    window.Refresh();
    // "Zoe" is the operator of surveys 1 and 5, so two rows show that the list is back and that
    // the filter is still applied.
    QTRY_COMPARE_WITH_TIMEOUT(ShownIds(window).size(), 2, 30000);
}

QTEST_MAIN(HistoryTest)
#include "HistoryTest.moc"
