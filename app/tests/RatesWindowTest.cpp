// The Rates window on a real SQLite archive in a temporary folder: the table, its flag colours
// in light and dark looks, sorting with blanks last, the remembered maximum interval, the CSV
// and Excel exports, the printed report (PDF through the print dialog, and the preview), the
// trend chart of a falling wall, of growth and of a single measurement, and failures.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDateTimeAxis>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QProcess>
#include <QScatterSeries>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QValueAxis>
#include <QtCharts/QChart>
#include <map>

#include "TestSupport.h"
#include "app/CommandIds.h"
#include "app/MainWindowRole.h"
#include "app/archive/ArchiveWorker.h"
#include "app/archive/RatesTableModel.h"
#include "app/archive/RatesWindow.h"
#include "app/archive/TrendChart.h"
#include "app/report/CMainFrame1.h"
#include "app/report/CMyPreviewView.h"
#include "archive/OpenArchive.h"

namespace {

constexpr int kWaitMs = 30000;  // generous: the archive's thread shares a busy machine

// ISO dates sort as text in the order of time, so the map runs from the oldest measurement to the
// newest.
struct LocationHistory {
    std::string id;
    std::map<std::string, double> measurements;  // by ISO date
};

// tmin 9 everywhere. By remaining life: TML-002 is spent (below t-min), TML-004 has 2.52 years
// (short interval), TML-001 8 years; TML-003 grows, TML-005 has one measurement and TML-006
// none, so their life is blank.
const LocationHistory kV101[] = {
    {"TML-001", {{"2016-01-01", 12.0}, {"2020-01-01", 11.0}}},
    {"TML-002", {{"2016-01-01", 10.0}, {"2020-01-01", 8.8}}},
    {"TML-003", {{"2016-01-01", 11.0}, {"2020-01-01", 11.4}}},
    {"TML-004", {{"2019-10-01", 11.2}, {"2020-01-01", 11.0}}},
    {"TML-005", {{"2020-01-01", 11.0}}},
    {"TML-006", {}},
};

// Turns histories kept per location into the archive's form, where a survey holds the readings of
// one date. For V-101 the survey of 2020-01-01 collects five readings, TML-001 to TML-005, while
// that of 2019-10-01 has just the one of TML-004. TML-006 is in the job but in no survey.
void AddJob(archive::Archive& archive, const std::string& name,
            const std::vector<LocationHistory>& locations) {
    archive::Transaction transaction(archive);
    archive::Job job{name, archive::Units::Millimetres, {}};
    std::map<std::string, archive::Survey> surveys;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        // Both parts of a slot count from 1, with 100 places in a row: index 0 becomes (1, 1),
        // index 99 becomes (1, 100) and index 100 becomes (2, 1).
        const archive::Slot slot{static_cast<int>(i / 100) + 1, static_cast<int>(i % 100) + 1};
        job.locations.push_back({locations[i].id, slot, 12.0, 9.0, ""});
        for (const auto& [date, thickness] : locations[i].measurements) {
            // The first location measured on a date creates the survey; later ones find it, set
            // the same job and date again, and add their reading.
            archive::Survey& survey = surveys[date];
            survey.job = name;
            // The parsed date is used without a check, so the histories must hold valid ISO dates.
            survey.date = *archive::ParseIsoDate(date);
            survey.header.comments.resize(4);
            // A reading carries its text as well as its number, here with one decimal: 11 is
            // stored as "11.0" and 11.0.
            survey.readings.push_back(
                {slot, QString::number(thickness, 'f', 1).toStdString(), thickness});
        }
    }
    // The job goes in before the surveys that refer to it by name, and all of it within one
    // transaction that is committed at the end.
    archive.PutJob(job);
    for (const auto& [date, survey] : surveys) archive.InsertSurvey(survey);
    transaction.Commit();
}

// Locations "P-001" … with one measurement each.
std::vector<LocationHistory> ManyLocations(int count) {
    std::vector<LocationHistory> locations;
    for (int i = 1; i <= count; ++i) {
        // The number is padded to three digits, 7 giving "P-007", so that sorting the ids as text
        // gives the order of the numbers up to 999.
        locations.push_back({QStringLiteral("P-%1").arg(i, 3, 10, QChar('0')).toStdString(),
                             {{"2020-01-01", 11.0}}});
    }
    return locations;
}

// Reads the rows in the model's present order, so after a sort the list shows what the user sees.
QStringList ColumnTexts(const RatesTableModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.index(row, column).data().toString();
    }
    return texts;
}

// Gives -1 for an unknown id. The row holds until the next sort or new table, so the tests look it
// up again instead of keeping it.
int RowOf(const RatesTableModel& model, const QString& id) {
    return ColumnTexts(model, RatesTableModel::LocationColumn).indexOf(id);
}

// Takes the colour from the cell of the last thickness; a row without a colour gives an invalid
// QColor.
QColor ForegroundOf(const RatesTableModel& model, const QString& id) {
    return model.index(RowOf(model, id), RatesTableModel::LastColumn)
        .data(Qt::ForegroundRole)
        .value<QColor>();
}

// Fixed colours, so the dark look does not depend on the desktop the tests run on. Base and Text
// are the roles the chart and table checks compare with.
QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    return dark;
}

// Rows of the first worksheet of an .xlsx file, cells joined by '|', read back by Python's
// own zip and XML readers.
QStringList WorkbookRows(const QString& path) {
    // A cell of type "s" holds an index into the shared strings, not its text, so the script looks
    // it up. Numbers come out as stored, without the cell's display format, and an empty cell as
    // an empty field.
    const char* script = R"(
import sys, zipfile, xml.etree.ElementTree as ET
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
book = zipfile.ZipFile(sys.argv[1])
strings = []
if 'xl/sharedStrings.xml' in book.namelist():
    for si in ET.fromstring(book.read('xl/sharedStrings.xml')).findall('m:si', ns):
        strings.append(''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])))
for row in ET.fromstring(book.read('xl/worksheets/sheet1.xml')).iter('{%s}row' % ns['m']):
    cells = []
    for c in row.findall('m:c', ns):
        v = c.find('m:v', ns)
        text = '' if v is None else v.text
        if c.get('t') == 's': text = strings[int(text)]
        cells.append(text)
    print('|'.join(cells))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // If Python cannot be started, takes too long or fails, the list is empty, and the caller's
    // check of the row count reports it.
    if (!python.waitForFinished(kWaitMs) || python.exitCode() != 0) return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The order of the members matters. The archive's path is built from `env`, and members are
// destroyed in reverse: first `owner` with the windows parented to it, then the worker those
// windows use, and last the environment.
struct Fixture {
    TestEnvironment env;
    QString archivePath = env.Path(QStringLiteral("archive.sqlite"));
    std::unique_ptr<ArchiveWorker> worker;
    QWidget owner;

    // Creates the archive file before the worker is given its path. Without jobs the file still
    // exists, as a valid archive that is merely empty.
    explicit Fixture(bool withJobs = true) {
        auto archive =
            archive::OpenArchive(archivePath.toStdString(), archive::OpenMode::CreateIfMissing);
        if (withJobs) {
            AddJob(*archive, "V-101", {std::begin(kV101), std::end(kV101)});
            AddJob(*archive, "P-200", ManyLocations(40));
        }
        worker = std::make_unique<ArchiveWorker>(archivePath.toStdString());
    }

    // A window on job `job`, once its table is shown.
    QPointer<RatesWindow> Open(const QString& job = QStringLiteral("V-101")) {
        // The window picks its job from this setting, so it has to be written before the window is
        // created.
        QSettings().setValue(QStringLiteral("Archive/RatesJob"), job);
        QPointer<RatesWindow> window = new RatesWindow(*worker, &owner);
        window->show();
        WaitUntilIdle(window);
        return window;
    }

    static void WaitUntilIdle(RatesWindow* window) {
        // Keeps the event loop running while it waits, which lets the worker's answers reach the
        // window. The macro returns without a value on failure, so a function using it has to
        // return void.
        QTRY_VERIFY_WITH_TIMEOUT(!window->IsBusy(), kWaitMs);
    }
};

}  // namespace

// Every test function builds its own Fixture, so one that damages the archive or deletes a job
// does not disturb the others.
class RatesWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void tableShowsTheWorstFirstInFlagColours();
    void sortingKeepsBlanksLast_data();
    void sortingKeepsBlanksLast();
    void flagColoursStayReadableInLightAndDarkLooks();
    void intervalAndSizeAreRememberedAndUsed();
    void exportsWriteTheTable();
    void exportFailuresAreTold();
    void printWritesTheReportToPdf();
    void previewShowsEveryPageAndGivesTheWindowBack();
    void trendOfAFallingWallReachesTminOnItsDate();
    void trendWithoutThinningHasNoProjection_data();
    void trendWithoutThinningHasNoProjection();
    void chartFollowsTheLook();
    void unreadableArchiveIsTold();
    void vanishedJobIsToldAndNothingIsLost();
    void emptyArchiveSaysWhatToDo();
};

// Checks the order a freshly opened window shows, without a sort by the test: the shortest
// remaining life first and the locations without one at the end.
void RatesWindowTest::tableShowsTheWorstFirstInFlagColours() {
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    QVERIFY(window->windowFlags().testFlag(Qt::Window));
    QCOMPARE(window->JobChooser()->count(), 2);
    QCOMPARE(window->JobChooser()->currentText(), QStringLiteral("V-101"));
    const RatesTableModel& model = *window->Model();
    QCOMPARE(ColumnTexts(model, RatesTableModel::LocationColumn),
             (QStringList{"TML-002", "TML-004", "TML-001", "TML-003", "TML-005", "TML-006"}));
    // TML-002 is already below 9.0 and has no life left. TML-004 lost 0.2 mm in 92 days, about
    // 0.79 a year, so its 2.0 mm above t-min last 2.52 years. TML-001 loses 0.25 a year, which
    // makes 8.00.
    QCOMPARE(ColumnTexts(model, RatesTableModel::RemainingLifeColumn),
             (QStringList{"0.00", "2.52", "8.00", "", "", ""}));
    // The unit in the heading comes from the job, which AddJob stores in millimetres.
    QCOMPARE(model.headerData(RatesTableModel::LastColumn, Qt::Horizontal, Qt::DisplayRole),
             QVariant(QStringLiteral("Last (mm)")));

    const struct {
        const char* id;
        RatesTableModel::Flag flag;
    } colours[] = {{"TML-002", RatesTableModel::Flag::BelowTmin},
                   {"TML-003", RatesTableModel::Flag::Growth},
                   {"TML-004", RatesTableModel::Flag::ShortInterval}};
    // The false asks for the colour of the light look, so the test relies on the default palette
    // being light.
    for (const auto& row : colours) {
        QCOMPARE(ForegroundOf(model, QString::fromUtf8(row.id)),
                 RatesTableModel::FlagColour(row.flag, false));
    }
    // A row without a flag gives no colour of its own, which leaves the table to draw it in the
    // palette's text colour.
    QVERIFY(!model.index(RowOf(model, "TML-001"), 0).data(Qt::ForegroundRole).isValid());
    // Three distinct colours, so the legend can tell them apart.
    QVERIFY(ForegroundOf(model, "TML-002") != ForegroundOf(model, "TML-003"));
    QVERIFY(ForegroundOf(model, "TML-003") != ForegroundOf(model, "TML-004"));
    QVERIFY(ForegroundOf(model, "TML-002") != ForegroundOf(model, "TML-004"));
    // The colour goes with the flag's word in the table.
    QCOMPARE(model.index(RowOf(model, "TML-002"), RatesTableModel::FlagsColumn).data().toString(),
             QStringLiteral("below-tmin"));

    // Another job from the chooser.
    window->JobChooser()->setCurrentIndex(window->JobChooser()->findText("P-200"));
    // QComboBox emits activated() for a choice made by the user, not for setCurrentIndex(), so the
    // test sends the signal itself.
    emit window->JobChooser()->activated(window->JobChooser()->currentIndex());
    // The rows are read on the worker's side and arrive later, so the count is polled. P-200 has
    // 40 locations.
    QTRY_COMPARE_WITH_TIMEOUT(window->Model()->rowCount(), 40, kWaitMs);
    QCOMPARE(QSettings().value("Archive/RatesJob").toString(), QStringLiteral("P-200"));
}

void RatesWindowTest::sortingKeepsBlanksLast_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("ids");
    // Turning the order round moves just the rows with a value, from 2.52 and 8.00 to 8.00 and
    // 2.52. TML-003, TML-005 and TML-006 have no life and stay at the end.
    QTest::newRow("life descending")
        << int(RatesTableModel::RemainingLifeColumn) << Qt::DescendingOrder
        << QStringList{"TML-001", "TML-004", "TML-002", "TML-003", "TML-005", "TML-006"};
    // Rates: TML-002 0.3, TML-004 0.79, TML-001 0.25, TML-003 -0.1; one measurement has none.
    QTest::newRow("long-term rate ascending")
        << int(RatesTableModel::LongTermRateColumn) << Qt::AscendingOrder
        << QStringList{"TML-003", "TML-001", "TML-002", "TML-004", "TML-005", "TML-006"};
    // The negative rate of TML-003 is a value, not a blank, so it comes after 0.25 but ahead of
    // the two locations without a rate.
    QTest::newRow("long-term rate descending")
        << int(RatesTableModel::LongTermRateColumn) << Qt::DescendingOrder
        << QStringList{"TML-004", "TML-002", "TML-001", "TML-003", "TML-005", "TML-006"};
    // Rows without a flag count as blank, so TML-001, TML-005 and TML-006 stay last even in
    // descending order, among themselves in the order of their ids.
    QTest::newRow("flags descending")
        << int(RatesTableModel::FlagsColumn) << Qt::DescendingOrder
        << QStringList{"TML-004", "TML-003", "TML-002", "TML-001", "TML-005", "TML-006"};
    // Each location has an id, so there are no blanks here and the whole list is reversed.
    QTest::newRow("location descending")
        << int(RatesTableModel::LocationColumn) << Qt::DescendingOrder
        << QStringList{"TML-006", "TML-005", "TML-004", "TML-003", "TML-002", "TML-001"};
    // Five locations share 2020-01-01 as their last date and keep the order of their ids; TML-006
    // has no date and comes last.
    QTest::newRow("last date ascending")
        << int(RatesTableModel::LastDateColumn) << Qt::AscendingOrder
        << QStringList{"TML-001", "TML-002", "TML-003", "TML-004", "TML-005", "TML-006"};
}

void RatesWindowTest::sortingKeepsBlanksLast() {
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, ids);
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    // Sorts through the table view, the way a click on a column heading does, and not by calling
    // the model directly.
    window->Table()->sortByColumn(column, order);
    QCOMPARE(ColumnTexts(*window->Model(), RatesTableModel::LocationColumn), ids);
    // The shown order is what the report prints.
    const archive::RatesTable shown = window->Model()->ShownTable();
    // ShownTable() has to hand over the rows as sorted; comparing the first row is enough to tell
    // the sorted order from another with a different start.
    QCOMPARE(QString::fromStdString(shown.rows.front().location.id), ids.front());
}

// Each flag colour keeps a clear difference in lightness from the window's background.
void RatesWindowTest::flagColoursStayReadableInLightAndDarkLooks() {
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    for (const bool dark : {false, true}) {
        // The colours are read right after the palette changes, with no wait, so the model has to
        // follow the window's palette at once.
        window->setPalette(dark ? DarkPalette() : QApplication::palette());
        const QColor background = window->palette().color(QPalette::Base);
        for (const char* id : {"TML-002", "TML-003", "TML-004"}) {
            const QColor text = ForegroundOf(*window->Model(), QString::fromUtf8(id));
            // Lightness runs from 0 to 255. On the dark Base of 30 a flag colour needs at least
            // 100, and on a pure white one at most 185, so one fixed colour set has little room to
            // suit both looks.
            QVERIFY2(
                std::abs(text.lightness() - background.lightness()) >= 70,
                qPrintable(QStringLiteral("%1 in the %2 look").arg(id, dark ? "dark" : "light")));
        }
    }
}

void RatesWindowTest::intervalAndSizeAreRememberedAndUsed() {
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    // With nothing stored yet the box starts at the archive's default interval.
    QCOMPARE(window->IntervalBox()->value(), archive::kDefaultMaxIntervalYears);
    const int row = RowOf(*window->Model(), "TML-001");
    // Half of 8 years of life is 4 years, under the cap of 10.
    QCOMPARE(window->Model()->index(row, RatesTableModel::NextInspectionColumn).data().toString(),
             QStringLiteral("2024-01-01"));
    // The selected location stays selected through the new figures.
    window->Table()->setCurrentIndex(window->Model()->index(RowOf(*window->Model(), "TML-003"), 0));
    // The new cap is below half the remaining life, so it decides: the smaller of 4 and 2 years
    // after 2020-01-01 is 2022-01-01.
    window->IntervalBox()->setValue(2);
    QTRY_COMPARE_WITH_TIMEOUT(
        window->Model()
            ->index(RowOf(*window->Model(), "TML-001"), RatesTableModel::NextInspectionColumn)
            .data()
            .toString(),
        QStringLiteral("2022-01-01"), kWaitMs);
    // The table may show the new figures while the window is still at work, so the selection and
    // the chart are checked once it is idle.
    Fixture::WaitUntilIdle(window);
    QCOMPARE(window->Table()->currentIndex().siblingAtColumn(0).data().toString(),
             QStringLiteral("TML-003"));
    QCOMPARE(window->Chart()->Chart()->title(), QStringLiteral("TML-003"));
    window->resize(820, 610);
    // Size and interval are set before closing, and the next window is opened after it, so that
    // window can know them just from what was stored.
    window->close();
    QPointer<RatesWindow> again = fixture.Open();
    QCOMPARE(again->IntervalBox()->value(), 2.0);
    QCOMPARE(again->size(), QSize(820, 610));
    // The remembered interval must also be used for the first calculation, not merely shown in the
    // box.
    QCOMPARE(again->Model()
                 ->index(RowOf(*again->Model(), "TML-001"), RatesTableModel::NextInspectionColumn)
                 .data()
                 .toString(),
             QStringLiteral("2022-01-01"));
}

void RatesWindowTest::exportsWriteTheTable() {
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    // Puts the table in the reverse of the archive's order, so an export that followed the
    // window's sort would begin with TML-006.
    window->Table()->sortByColumn(RatesTableModel::LocationColumn, Qt::DescendingOrder);
    const QString csv = fixture.env.Path("rates.csv");
    QFile old(csv);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A longer or appended file would betray itself: with this line kept, the count below would
    // not be 7.
    old.write("an older export\n");
    old.close();
    // The answer has to be queued before the export starts, as the export asks for the file name
    // at once.
    fixture.env.QueueFileAnswer(csv);
    window->ExportCsv();
    const FileDialogRequest request = fixture.env.FileRequests().last();
    QCOMPARE(request.kind, FileDialogRequest::Kind::Save);
    QCOMPARE(request.initialName, QStringLiteral("V-101-rates.csv"));
    QVERIFY(request.confirmOverwrite);
    QFile written(csv);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts);
    // One header line and one line for each of the six locations, TML-006 without measurements
    // included.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], QString::fromUtf8(archive::kRatesHeader));
    // In the archive's order whatever the window's sort, as the command line writes it.
    QCOMPARE(lines[1],
             QStringLiteral("TML-001,2016-01-01,12.0,2016-01-01,12.0,2020-01-01,11.0,0.2500,0.2500,"
                            "8.00,2024-01-01,"));
    // A growing wall has a negative rate and therefore no remaining life, so the field stays empty
    // and the full interval of ten years after the last measurement sets the next inspection.
    QCOMPARE(lines[3], QStringLiteral("TML-003,2016-01-01,11.0,2016-01-01,11.0,2020-01-01,11.4,"
                                      "-0.1000,-0.1000,,2030-01-01,growth"));
    // The commas stay although the fields are empty, so the columns still line up with the header.
    QCOMPARE(lines[6], QStringLiteral("TML-006,,,,,,,,,,,"));

    const QString xlsx = fixture.env.Path("rates.xlsx");
    fixture.env.QueueFileAnswer(xlsx);
    window->ExportExcel();
    QCOMPARE(fixture.env.FileRequests().last().initialName, QStringLiteral("V-101-rates.xlsx"));
    const QStringList rows = WorkbookRows(xlsx);
    QCOMPARE(rows.size(), 7);
    QVERIFY2(rows[0].startsWith("location|first_date|first|"), qPrintable(rows[0]));
    QVERIFY2(rows[2].startsWith("TML-002|"), qPrintable(rows[2]));
    QVERIFY2(rows[2].endsWith("|below-tmin"), qPrintable(rows[2]));
    // The CSV writes this rate as 0.2500. The workbook gives 0.25, which shows that the cell holds
    // a number and not the formatted text.
    QVERIFY2(rows[1].contains("|0.25|"), qPrintable(rows[1]));
    QVERIFY(fixture.env.TakeMessages().isEmpty());

    // A cancelled dialog writes nothing.
    written.close();
    // No answer is queued this time, which the test environment treats as a cancelled dialog. The
    // earlier file must keep its seven lines.
    window->ExportCsv();
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts).size(), 7);
}

void RatesWindowTest::exportFailuresAreTold() {
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    // The folder does not exist, so the file cannot be created there.
    const QString missingFolder = fixture.env.Path("no-such-folder/rates");
    // Both exports go through the same checks by way of member pointers, so their failures have to
    // be told in the same manner.
    for (const auto& exportTo : {&RatesWindow::ExportCsv, &RatesWindow::ExportExcel}) {
        fixture.env.QueueFileAnswer(missingFolder);
        (window->*exportTo)();
        const QList<MessageRequest> messages = fixture.env.TakeMessages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].icon, MessageIcon::Stop);
        QVERIFY2(messages[0].text.startsWith("The rates were not exported"),
                 qPrintable(messages[0].text));
        // The message has to stay on one line, so details of the failure cannot be added below it.
        QVERIFY2(!messages[0].text.contains('\n'), qPrintable(messages[0].text));
        QVERIFY(!QFile::exists(missingFolder));
    }
    // The table is still there to export elsewhere.
    QCOMPARE(window->Model()->rowCount(), 6);
}

void RatesWindowTest::printWritesTheReportToPdf() {
    Fixture fixture;
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The two jobs cover both cases of the page break: six rows fit on one page, while 40 rows run
    // on to a second, with P-040 at its end.
    const struct {
        const char* job;
        int pages;
        const char* lastPageMark;
    } cases[] = {{"V-101", 1, "TML-006"}, {"P-200", 2, "P-040"}};
    for (const auto& item : cases) {
        QPointer<RatesWindow> window = fixture.Open(QString::fromUtf8(item.job));
        const QString pdf = fixture.env.Path(QStringLiteral("%1.pdf").arg(item.job));
        // Also checks the range offered by the dialog. If it is not 1 to the expected page count
        // the lambda cancels, no file is written, and the count of pages below fails.
        fixture.env.SetPrintAnswer([&](QPrinter& printer, int minPage, int maxPage) {
            if (minPage != 1 || maxPage != item.pages) return false;
            PrintToPdf(printer, pdf);
            return true;
        });
        window->Print();
        const QStringList pages = PdfPageTexts(pdf);
        QCOMPARE(pages.size(), item.pages);
        for (int page = 1; page <= item.pages; ++page) {
            const QString& text = pages[page - 1];
            // Title, job, units, date and column heading have to be repeated on each page, so that
            // a single sheet can be read without the others.
            for (const QString& mark :
                 {QStringLiteral("Corrosion Rates"), QStringLiteral("Job: %1").arg(item.job),
                  QStringLiteral("Units: mm"), QStringLiteral("Report date: %1").arg(today),
                  QStringLiteral("Page %1 of %2").arg(page).arg(item.pages),
                  QStringLiteral("(mm/year)")}) {
                QVERIFY2(text.contains(mark),
                         qPrintable(mark + " on page " + QString::number(page)));
            }
        }
        QVERIFY(pages.last().contains(QString::fromUtf8(item.lastPageMark)));
        // Shows that the rows are divided between the pages and not printed in full on both.
        if (item.pages > 1) QVERIFY(!pages.first().contains(item.lastPageMark));
        QVERIFY(fixture.env.TakeMessages().isEmpty());
        window->close();
    }
}

void RatesWindowTest::previewShowsEveryPageAndGivesTheWindowBack() {
    Fixture fixture;
    QWidget mainWindow;
    // Gives the main-window role to a plain widget, so the test can see the role pass to the
    // preview and return to the same window.
    SetMainWindow(&mainWindow);
    QPointer<RatesWindow> window = fixture.Open(QStringLiteral("P-200"));
    window->PrintPreview();
    QPointer<CMainFrame1> frame = window->Preview();
    QVERIFY(frame && frame->IsPreviewing());
    QVERIFY(!window->isVisible());
    QCOMPARE(MainWindow(), frame.data());
    QVERIFY(frame->ToolbarAction(ID_PREVIEW_NEXT)->isEnabled());
    frame->ToolbarAction(ID_PREVIEW_NEXT)->trigger();
    QCOMPARE(frame->PreviewView()->CurrentPage(), 2);
    // P-200 fills two pages, so after one step forward the preview is at the end and Next has to
    // be off.
    QVERIFY(!frame->ToolbarAction(ID_PREVIEW_NEXT)->isEnabled());
    frame->ToolbarAction(ID_PREVIEW_CLOSE)->trigger();
    // Role and window come back when Close is pressed; the frame itself goes with the deferred
    // deletion run below.
    QCOMPARE(MainWindow(), &mainWindow);
    QVERIFY(window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(frame.isNull());
}

void RatesWindowTest::trendOfAFallingWallReachesTminOnItsDate() {
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    window->Table()->setCurrentIndex(window->Model()->index(RowOf(*window->Model(), "TML-001"), 0));
    TrendChart* chart = window->Chart();
    // The chart is filled after the selection changes, so the test waits for the title to name the
    // location before it reads the points.
    QTRY_COMPARE_WITH_TIMEOUT(chart->Chart()->title(), QStringLiteral("TML-001"), kWaitMs);
    Fixture::WaitUntilIdle(window);
    // Chart positions are milliseconds since 1970 at midnight UTC, so the expected values do not
    // shift with the time zone of the machine.
    const auto day = [](const char* iso) {
        return QDateTime(QDate::fromString(QString::fromUtf8(iso), Qt::ISODate), QTime(0, 0),
                         Qt::UTC)
            .toMSecsSinceEpoch();
    };
    const QList<QPointF> measured{{double(day("2016-01-01")), 12.0},
                                  {double(day("2020-01-01")), 11.0}};
    QCOMPARE(chart->MeasurementPoints()->points(), measured);
    // The markers and the line joining them are separate series and must be given the same points.
    QCOMPARE(chart->MeasurementLine()->points(), measured);
    // 0.25 a year from 11.0 reaches 9.0 after 8 years.
    const QList<QPointF> projection{{double(day("2020-01-01")), 11.0},
                                    {double(day("2028-01-01")), 9.0}};
    QCOMPARE(chart->ProjectionLine()->points(), projection);
    QCOMPARE(chart->ProjectionText(), QStringLiteral("t-min on 2028-01-01"));
    const QList<QPointF> tmin = chart->TminLine()->points();
    QCOMPARE(tmin.size(), 2);
    QCOMPARE(tmin[0].y(), 9.0);
    QCOMPARE(tmin[1].y(), 9.0);
    // The t-min line is level at 9.0 and has to span the whole drawing, from the first measurement
    // to the end of the projection.
    QVERIFY(tmin[0].x() <= day("2016-01-01") && tmin[1].x() >= day("2028-01-01"));
    QCOMPARE(chart->ThicknessAxis()->titleText(), QStringLiteral("Thickness (mm)"));
    QCOMPARE(chart->YearAxis()->titleText(), QStringLiteral("Year"));
    // Everything drawn lies inside the axes' ranges.
    QVERIFY(chart->ThicknessAxis()->min() < 9.0 && chart->ThicknessAxis()->max() > 12.0);
    QVERIFY(chart->YearAxis()->min().toMSecsSinceEpoch() < day("2016-01-01"));
    QVERIFY(chart->YearAxis()->max().toMSecsSinceEpoch() > day("2028-01-01"));
}

void RatesWindowTest::trendWithoutThinningHasNoProjection_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("text");
    // The wall went from 11.0 to 11.4, a rate of -0.1 a year, and a line drawn on from there would
    // not come down to 9.0.
    QTest::newRow("growth") << "TML-003" << 2 << "Not thinning: no date for t-min";
    QTest::newRow("one measurement")
        << "TML-005" << 1 << "One measurement: no rate and no date for t-min yet";
    // The last measurement, 8.8, is already under 9.0, so the text names its date instead of a day
    // to come.
    QTest::newRow("below t-min") << "TML-002" << 2 << "At or below t-min since 2020-01-01";
    // Without measurements there is nothing to say, so the text has to be empty and not left over
    // from the location before.
    QTest::newRow("no measurement") << "TML-006" << 0 << "";
}

void RatesWindowTest::trendWithoutThinningHasNoProjection() {
    QFETCH(QString, id);
    QFETCH(int, points);
    QFETCH(QString, text);
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    // Start from a location with a projection, so one left behind would show.
    window->Table()->setCurrentIndex(window->Model()->index(RowOf(*window->Model(), "TML-001"), 0));
    QTRY_COMPARE_WITH_TIMEOUT(window->Chart()->ProjectionLine()->count(), 2, kWaitMs);
    window->Table()->setCurrentIndex(window->Model()->index(RowOf(*window->Model(), id), 0));
    TrendChart* chart = window->Chart();
    QTRY_COMPARE_WITH_TIMEOUT(chart->Chart()->title(), id, kWaitMs);
    Fixture::WaitUntilIdle(window);
    QCOMPARE(chart->MeasurementPoints()->count(), points);
    QCOMPARE(chart->ProjectionLine()->count(), 0);
    QCOMPARE(chart->ProjectionText(), text);
    // With no measurement there are no dates to draw the t-min line between, so that line and the
    // axis are checked from one point on.
    if (points > 0) {
        QCOMPARE(chart->TminLine()->count(), 2);
        // A single measurement has the same first and last date, yet the axis still needs a range
        // wider than zero to be drawn.
        QVERIFY(chart->YearAxis()->min() < chart->YearAxis()->max());
    }
}

void RatesWindowTest::chartFollowsTheLook() {
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    TrendChart* chart = window->Chart();
    // Dark comes first because the window opens in the default look. Going back to light then
    // shows that colours also change in that direction.
    for (const bool dark : {true, false}) {
        const QPalette palette = dark ? DarkPalette() : QApplication::palette();
        window->setPalette(palette);
        QCOMPARE(chart->Chart()->backgroundBrush().color(), palette.color(QPalette::Base));
        QCOMPARE(chart->ThicknessAxis()->labelsColor(), palette.color(QPalette::Text));
        const QColor background = palette.color(QPalette::Base);
        // Read again after each palette change, since the chart may pick other line colours for
        // each look.
        const QColor lines[] = {chart->MeasurementLine()->pen().color(),
                                chart->TminLine()->pen().color(),
                                chart->ProjectionLine()->pen().color()};
        for (const QColor& line : lines) {
            // The same margin of 70 in lightness as for the flag colours in the table, here
            // against the chart's background.
            QVERIFY2(std::abs(line.lightness() - background.lightness()) >= 70,
                     qPrintable(line.name() + (dark ? " on dark" : " on light")));
        }
        // The three lines stay apart from each other too.
        QVERIFY(lines[0] != lines[1] && lines[1] != lines[2] && lines[0] != lines[2]);
        // The markers take the colour of the measurement line, so the two read as one curve.
        QCOMPARE(chart->MeasurementPoints()->color(), lines[0]);
    }
}

void RatesWindowTest::unreadableArchiveIsTold() {
    // The fixture first makes a valid archive, which is then overwritten in place, so the path
    // exists but its content is not a database.
    Fixture fixture(false);
    QFile junk(fixture.archivePath);
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An SQLite file begins with a fixed header string. These bytes lack it, so SQLite reports
    // that the file is not a database.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    QPointer<RatesWindow> window = fixture.Open();
    const QList<MessageRequest> messages = fixture.env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].icon, MessageIcon::Stop);
    // The message has to name the file, so the user can tell which archive is meant.
    QVERIFY2(messages[0].text.contains(fixture.archivePath), qPrintable(messages[0].text));
    // Asks for a whole sentence, with no lower-case start and a full stop at the end, and not a
    // bare error text from the library. The check before it has shown that the text is not empty.
    QVERIFY2(!messages[0].text.at(0).isLower() && messages[0].text.endsWith('.'),
             qPrintable(messages[0].text));
    QCOMPARE(window->Status()->text(), QStringLiteral("The archive could not be read."));
    // The busy cursor set for the reading must be taken back on failure too, or the window would
    // look as if it were still at work.
    QVERIFY(window->cursor().shape() != Qt::BusyCursor);
}

// Another program deletes the job while the window shows it: the new interval's figures cannot
// be computed; the table and the typed interval stay.
void RatesWindowTest::vanishedJobIsToldAndNothingIsLost() {
    Fixture fixture;
    QPointer<RatesWindow> window = fixture.Open();
    {
        // Opens the archive a second time, apart from the window's worker, as another program
        // would. The block closes this handle before the window reads again.
        auto archive =
            archive::OpenArchive(fixture.archivePath.toStdString(), archive::OpenMode::Existing);
        archive::Transaction transaction(*archive);
        archive->DeleteJob("V-101");
        transaction.Commit();
    }
    // Changing the interval makes the window ask for new figures, and that is when it meets the
    // missing job.
    window->IntervalBox()->setValue(3);
    QList<MessageRequest> messages;
    // TakeMessages() empties the list it returns, and the condition is tried repeatedly, so the
    // messages are added up in a local list instead of being lost between tries.
    QTRY_VERIFY_WITH_TIMEOUT((messages += fixture.env.TakeMessages(), !messages.isEmpty()),
                             kWaitMs);
    Fixture::WaitUntilIdle(window);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(QStringLiteral("The archive has no job \"V-101\"")),
             qPrintable(messages[0].text));
    QCOMPARE(window->IntervalBox()->value(), 3.0);
    // The six rows read before the job was deleted stay in view.
    QCOMPARE(window->Model()->rowCount(), 6);
    QVERIFY(window->cursor().shape() != Qt::BusyCursor);
}

void RatesWindowTest::emptyArchiveSaysWhatToDo() {
    Fixture fixture(false);
    // Open() has stored "V-101" as the last job, but this archive does not have it, so the window
    // also has to cope with a remembered job that is gone.
    QPointer<RatesWindow> window = fixture.Open();
    QCOMPARE(window->JobChooser()->count(), 0);
    QCOMPARE(window->Model()->rowCount(), 0);
    QVERIFY(window->Status()->text().contains(QStringLiteral("no jobs")));
    // The four commands share one rule: without a table they show the same message and stop there.
    for (const auto& command : {&RatesWindow::ExportCsv, &RatesWindow::ExportExcel,
                                &RatesWindow::PrintPreview, &RatesWindow::Print}) {
        (window->*command)();
        const QList<MessageRequest> messages = fixture.env.TakeMessages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text,
                 QStringLiteral("There are no rates yet. Choose a job of the archive first."));
    }
    // No file or print dialog may have been opened, so the check for rates has to come before the
    // user is asked for anything.
    QVERIFY(fixture.env.FileRequests().isEmpty());
    QCOMPARE(fixture.env.PrintDialogCount(), 0);
}

QTEST_MAIN(RatesWindowTest)
#include "RatesWindowTest.moc"
