// A download end to end: the download dialog on a pseudo-terminal with a fake gauge behind it.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "TestSupport.h"
#include "acquisition/SharedState.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/PortDevices.h"
#include "app/acquisition/CDlg.h"
#include "app/archive/AddToArchiveDialog.h"
#include "app/sheet/DialogUnits.h"
#include "app/sheet/Download.h"
#include "sheet/BandSummary.h"
#include "sheet/ControlIds.h"

namespace {

// A reply holding FILE01's readings (hundredths of a millimetre) and no other file.
QByteArray ReplyWithFile01(const QList<int>& readings) {
    // The reply opens with five count bytes, one for each file, and then carries each reading as
    // two bytes, high byte first. Three readings make 5 + 3 × 2 = 11 bytes, the total that the
    // truncation and hang-up tests expect. The size is cast to one byte, so the helper serves
    // lists of at most 255 readings.
    QByteArray reply;
    reply.append(static_cast<char>(readings.size()));
    reply.append(4, '\0');
    for (const int value : readings) {
        // Negative readings travel in two's complement, so shifting and masking serve both signs:
        // 1234 is sent as 0x04 0xD2, -100 as 0xFF 0x9C and -32768 as 0x80 0x00.
        reply.append(static_cast<char>((value >> 8) & 0xFF));
        reply.append(static_cast<char>(value & 0xFF));
    }
    return reply;
}

// Reads column 1 of the sheet, since file n (from 0) is shown in column n + 1. Asking for more
// rows than were downloaded is useful: the surplus rows come back as "(CLR)" and prove that
// nothing was written there.
QStringList File01Texts(const Download& sheet, int rows) {
    QStringList texts;
    for (int row = 0; row < rows; ++row)
        texts.append(QString::fromStdWString(sheet.CellText(row, 1)));
    return texts;
}

QString LabelText(const Download& sheet, int id) { return sheet.Label(id)->text(); }

// Joins a CVeltaApp to a FakeGauge through a pseudo-terminal that plays COM1. A test opens a
// dialog, presses "Yes" and only then sends the reply, because PressYes() waits for the request
// first. The replies come from the test itself, so it can look at the program between request and
// reply.
class DownloadFixture {
  public:
    DownloadFixture() {
        // COM2 to COM4 are pointed at a name in the test's own folder, so the ports of the machine
        // running the test play no part.
        for (int com = 2; com <= 4; ++com) {
            qputenv(qPrintable(QStringLiteral("VELTA_COM%1").arg(com)),
                    env.Path(QStringLiteral("absent")).toLocal8Bit());
        }
        // All four variables are in place before StartApp(), so the program finds the
        // pseudo-terminal as COM1 from its first look at the ports.
        qputenv("VELTA_COM1", gauge.SlavePath().toLocal8Bit());
        app = StartApp();
    }

    CDlg* OpenDialog() {
        app->Router().Execute(ID_DOWNLOAD_FROM_GAUGE);
        // m_pDlg points to the dialog opened last. Each call opens another dialog, so a test that
        // needs an earlier one must keep the pointer it was given.
        CDlg* dialog = app->MainFrame()->View()->m_pDlg;
        // Longer than a loaded machine can hold the test up between "Yes" and the reply; a
        // test of the time-outs themselves sets short ones.
        dialog->SetReplyTimeouts(5000, 5000);
        return dialog;
    }

    // "Yes", then waits until the request byte reached the gauge.
    bool PressYes(CDlg* dialog) {
        dialog->YesButton()->click();
        // Each poll adds what has arrived, so a poll that finds nothing does no harm. qWaitFor()
        // also runs the event loop, which lets the dialog work while the test waits. The result is
        // true only when the bytes read are exactly "A"; a time-out or another request gives
        // false.
        QByteArray request;
        return QTest::qWaitFor([&] {
                   request += gauge.ReadRequest();
                   return !request.isEmpty();
               }) &&
               request == "A";
    }

    // The members are destroyed in reverse order: the program goes first, while the gauge it may
    // still be connected to and the environment are alive.
    TestEnvironment env;
    FakeGauge gauge;
    std::unique_ptr<CVeltaApp> app;
};

}  // namespace

// Qt Test runs the private slots in the order declared and calls a slot ending in _data to supply
// the rows of the slot it is named after. Every test builds its own program and environment, so no
// test depends on the one before.
class DownloadTest : public QObject {
    Q_OBJECT

  private slots:
    void downloadFillsSheet_data();
    void downloadFillsSheet();
    void statisticsFollowTheDownload_data();
    void statisticsFollowTheDownload();
    void dialogRemembersUnitsAndResolution();
    void silentGaugeIsReportedAndPortFreed();
    void truncatedReplyKeepsWholeReadingsOnly();
    void noReleasesThePort();
    void hangUpKeepsWholeReadings_data();
    void hangUpKeepsWholeReadings();
    void secondDialogCannotTakeHeldPort();
    void fullMemoryFromSimulator();
    void aTickedDownloadIsOfferedToTheArchive();
};

void DownloadTest::downloadFillsSheet_data() {
    QTest::addColumn<bool>("millimetres");
    QTest::addColumn<bool>("high");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("units");
    // -32768 is the smallest value two bytes can hold, and it has to arrive as a reading, -327.68,
    // and not as a cleared cell. The fourth text is the row after the last reading.
    QTest::newRow("mm HIGH") << true << true << QStringList{"1.00", "-1.00", "-327.68", "(CLR)"}
                             << "Units: Millimeters, HIGH";
    // 100 hundredths are 1.00 mm, and 1.00 / 25.4 = 0.039, shown as 0.04 at LOW. In the same way
    // -327.68 / 25.4 gives -12.90.
    QTest::newRow("inches LOW") << false << false << QStringList{"0.04", "-0.04", "-12.90", "(CLR)"}
                                << "Units: Inches, LOW";
}

void DownloadTest::downloadFillsSheet() {
    QFETCH(bool, millimetres);
    QFETCH(bool, high);
    QFETCH(QStringList, expected);
    QFETCH(QString, units);
    DownloadFixture fixture;
    CDlg* dialog = fixture.OpenDialog();
    (millimetres ? dialog->Millimeters() : dialog->Inches())->click();
    (high ? dialog->High() : dialog->Low())->click();
    QVERIFY(fixture.PressYes(dialog));
    // No reply has been sent yet, so the checks from here to Send() see the program in the middle
    // of a download: the request is outstanding, the sheet already stands in the dialog's place,
    // and it holds nothing that could be lost.
    QCOMPARE(fixture.app->Session().g_nRequestState, kRequestOutstanding);
    Download* sheet = dialog->m_pSheet;
    QVERIFY(sheet != nullptr && sheet->isVisible());
    QVERIFY(!dialog->isVisible());
    QCOMPARE(sheet->pos(), QPoint(fixture.app->Session().g_rcMainWindow.left,
                                  fixture.app->Session().g_rcMainWindow.top + 70));
    QCOMPARE(sheet->size(), DialogUnits(sheet->font()).ScaleFromReference({650, 540}));
    QVERIFY(!sheet->HasUnsavedChanges());

    fixture.gauge.Send(ReplyWithFile01({100, -100, -32768}));
    // The dialog stays hidden but keeps the port until the download ends, so the closing of the
    // port is the sign to wait for. Checks made before it could see a half-filled sheet.
    QTRY_VERIFY(!dialog->PortOpen());
    QCOMPARE(fixture.app->Session().g_nRequestState, 0);
    // No file holds the downloaded readings yet: Exit will ask about this sheet.
    QVERIFY(sheet->HasUnsavedChanges());
    QVERIFY2(sheet->Description().startsWith(QStringLiteral("Sheet downloaded at ")),
             qPrintable(sheet->Description()));
    QCOMPARE(File01Texts(*sheet, 4), expected);
    QCOMPARE(sheet->UnitsLabel()->text(), units);
    // The archive box was not ticked, so a finished download must not open the add dialog.
    QVERIFY(AddToArchiveDialog::OpenOver(*fixture.app->MainFrame()) == nullptr);
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            // The session's grid is indexed by file and then row, while CellText() takes the row
            // first and counts file columns from 1. The whole grid is compared, so cleared cells
            // must match too.
            QCOMPARE(fixture.app->Session().ReadingGrid[file][row], sheet->CellText(row, file + 1));
        }
    }
    QCOMPARE(sheet->CellText(0, 2), std::wstring(kClearText));
    QCOMPARE(LabelText(*sheet, IDC_READING_COUNT), QStringLiteral("3"));
    // The sheet has 500 cells, so three readings leave 497 clear.
    QCOMPARE(LabelText(*sheet, IDC_CLEAR_COUNT), QStringLiteral("497"));
    QCOMPARE(sheet->windowTitle(), QStringLiteral("Dialog"));
    QVERIFY(fixture.env.TakeMessages().isEmpty());

    // Exit asks (and Cancel keeps the program); the hidden download dialog is not a sheet.
    QVERIFY(!fixture.app->MainFrame()->close());
    // No answer was queued for the question; the close is refused and the question is left here to
    // be read.
    const auto question = fixture.env.TakeMessages();
    QCOMPARE(question.size(), 1);
    QVERIFY2(question[0].text.contains(QStringLiteral("This sheet holds readings")) &&
                 question[0].text.contains(sheet->Description()),
             qPrintable(question[0].text));
}

// The readings 1230, 1500 and 980 hundredths of a millimetre in FILE01, decoded in the units
// and resolution chosen, with the statistics a download computes from the texts.
void DownloadTest::statisticsFollowTheDownload_data() {
    QTest::addColumn<bool>("millimetres");
    QTest::addColumn<bool>("high");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("meanMaxMin");
    QTest::addColumn<QStringList>("limits");
    // The mean is (12.30 + 15.00 + 9.80) / 3 = 12.37. The limits cut the span from 9.80 to 15.00
    // into fifths of 1.04 and lie in the middle of each: the first is 15.00 - 0.52 = 14.48, and
    // the last is 9.80 + 0.52 = 10.32.
    QTest::newRow("mm HIGH") << true << true << QStringList{"12.30", "15.00", "9.80"}
                             << QStringList{"12.37", "15.00", "9.80"}
                             << QStringList{"14.48", "13.44", "12.40", "11.36", "10.32"};
    QTest::newRow("mm LOW") << true << false << QStringList{"12.3", "15.0", "9.8"}
                            << QStringList{"12.4", "15.0", "9.8"}
                            << QStringList{"14.5", "13.4", "12.4", "11.4", "10.3"};
    // With the rounded texts the span is 0.59 - 0.39 = 0.20, so the limits are 0.04 apart and run
    // from 0.59 - 0.02 = 0.57 down to 0.41.
    QTest::newRow("inches LOW") << false << false << QStringList{"0.48", "0.59", "0.39"}
                                << QStringList{"0.49", "0.59", "0.39"}
                                << QStringList{"0.57", "0.53", "0.49", "0.45", "0.41"};
}

void DownloadTest::statisticsFollowTheDownload() {
    QFETCH(bool, millimetres);
    QFETCH(bool, high);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, meanMaxMin);
    QFETCH(QStringList, limits);
    DownloadFixture fixture;
    CDlg* dialog = fixture.OpenDialog();
    (millimetres ? dialog->Millimeters() : dialog->Inches())->click();
    (high ? dialog->High() : dialog->Low())->click();
    QVERIFY(fixture.PressYes(dialog));
    fixture.gauge.Send(ReplyWithFile01({1230, 1500, 980}));
    QTRY_VERIFY(!dialog->PortOpen());
    Download* sheet = dialog->m_pSheet;
    QCOMPARE(File01Texts(*sheet, 3), texts);
    QCOMPARE((QStringList{LabelText(*sheet, IDC_MEAN), LabelText(*sheet, IDC_MAXIMUM),
                          LabelText(*sheet, IDC_MINIMUM)}),
             meanMaxMin);
    QCOMPARE(LabelText(*sheet, IDC_READING_COUNT), QStringLiteral("3"));
    QCOMPARE(LabelText(*sheet, IDC_CLEAR_COUNT), QStringLiteral("497"));
    QStringList shownLimits;
    for (const int id : kLimitEditIds) shownLimits << sheet->Edit(id)->text();
    QCOMPARE(shownLimits, limits);
    // The largest reading is over range, the middle one in band 3, the smallest in band 5.
    QCOMPARE(fixture.app->Session().g_nBandCount, (std::array<int, kBandCount>{1, 0, 0, 1, 0, 1}));
    // One reading of three is 33.3 percent, shown as 33, so the shares add up to 99 and not 100.
    QCOMPARE(fixture.app->Session().g_nBandPercent,
             (std::array<int, kBandCount>{33, 0, 0, 33, 0, 33}));
    QCOMPARE(fixture.app->Session().g_nBandCountMax, 1);
}

void DownloadTest::dialogRemembersUnitsAndResolution() {
    DownloadFixture fixture;
    CDlg* first = fixture.OpenDialog();
    // Inches and HIGH are what a fresh environment starts with. Both are changed below, so finding
    // them again in the second dialog could not pass for a remembered choice.
    QVERIFY(first->Inches()->isChecked() && first->High()->isChecked());
    first->Millimeters()->click();
    first->Low()->click();
    QVERIFY(!first->Inches()->isChecked() && !first->High()->isChecked());
    // The choice has to survive a dialog that is left with "No", without any download.
    first->NoButton()->click();
    CDlg* second = fixture.OpenDialog();
    QVERIFY(second->Millimeters()->isChecked() && second->Low()->isChecked());
    QVERIFY(!second->Inches()->isChecked() && !second->High()->isChecked());
}

void DownloadTest::silentGaugeIsReportedAndPortFreed() {
    DownloadFixture fixture;
    CDlg* dialog = fixture.OpenDialog();
    // Nothing will be sent, so short time-outs only save waiting. They are set before "Yes", in
    // place of the long ones from OpenDialog().
    dialog->SetReplyTimeouts(300, 300);
    QVERIFY(fixture.PressYes(dialog));
    QList<MessageRequest> messages;
    // TakeMessages() empties the queue and QTRY_VERIFY evaluates its expression again after it
    // succeeds. Collecting the messages in a list keeps the condition true and the text available
    // for the next check.
    QTRY_VERIFY((messages += fixture.env.TakeMessages(), !messages.isEmpty()));
    QCOMPARE(messages[0].text,
             QStringLiteral("The gauge did not answer on COM1 (%1). Make sure the "
                            "equipment is on and connected.")
                 .arg(fixture.gauge.SlavePath()));
    QVERIFY(!dialog->PortOpen());
    QCOMPARE(fixture.app->Session().g_nRequestState, 0);
    QCOMPARE(File01Texts(*dialog->m_pSheet, 1), QStringList{"(CLR)"});
    // A sheet that received nothing must not make Exit ask about it.
    QVERIFY(!dialog->m_pSheet->HasUnsavedChanges() && !dialog->m_pSheet->HoldsReadings());

    // The failed download has to leave the port usable. This dialog keeps the default inches and
    // HIGH, so 12.34 mm appears as 12.34 / 25.4 = 0.486.
    CDlg* again = fixture.OpenDialog();
    QVERIFY(again->PortOpen());
    QVERIFY(fixture.PressYes(again));
    fixture.gauge.Send(ReplyWithFile01({1234}));
    QTRY_VERIFY(!again->PortOpen());
    QCOMPARE(File01Texts(*again->m_pSheet, 1), QStringList{"0.486"});
}

void DownloadTest::truncatedReplyKeepsWholeReadingsOnly() {
    DownloadFixture fixture;
    CDlg* dialog = fixture.OpenDialog();
    dialog->Millimeters()->click();
    dialog->High()->click();
    // The title with the byte count is only there while the download waits for the rest. The
    // second time-out is long enough for the polling below to see it before the download gives up.
    dialog->SetReplyTimeouts(5000, 3000);
    QVERIFY(fixture.PressYes(dialog));
    // Eight bytes are the five counts, the whole first reading and the high byte of the second.
    // The total of 11 is known from the count byte, and the lone high byte must not become a
    // reading.
    fixture.gauge.Send(ReplyWithFile01({1234, 2345, 3456}).left(8));
    QTRY_COMPARE(dialog->m_pSheet->windowTitle(),
                 QStringLiteral("Receiving readings… 8 of 11 bytes"));
    QList<MessageRequest> messages;
    QTRY_VERIFY_WITH_TIMEOUT((messages += fixture.env.TakeMessages(), !messages.isEmpty()), 15000);
    QVERIFY2(messages[0].text.contains(QStringLiteral("8 of 11")), qPrintable(messages[0].text));
    QVERIFY(!dialog->PortOpen());
    QCOMPARE(File01Texts(*dialog->m_pSheet, 3), (QStringList{"12.34", "(CLR)", "(CLR)"}));
    QCOMPARE(fixture.app->Session().ReadingGrid[0][1], std::wstring(kClearText));

    // A fresh download after the broken one gets all three readings, so no leftover byte may shift
    // them. Millimeters and HIGH are remembered from the first dialog.
    CDlg* again = fixture.OpenDialog();
    QVERIFY(fixture.PressYes(again));
    fixture.gauge.Send(ReplyWithFile01({1234, 2345, 3456}));
    QTRY_VERIFY(!again->PortOpen());
    QCOMPARE(File01Texts(*again->m_pSheet, 3), (QStringList{"12.34", "23.45", "34.56"}));
}

void DownloadTest::noReleasesThePort() {
    DownloadFixture fixture;
    CDlg* dialog = fixture.OpenDialog();
    QVERIFY(dialog->PortOpen());
    // The dialog takes the port as soon as it opens, before "Yes", and nobody else can open it
    // meanwhile.
    QVERIFY(!CanOpenPort(fixture.gauge.SlavePath()));
    dialog->NoButton()->click();
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->PortOpen());
    QVERIFY(dialog->m_pSheet == nullptr);
    // The window's close button and Escape must release the port just as "No" does. Each round
    // also proves the release before it, since its dialog can open the port again.
    for (const bool escape : {false, true}) {
        CDlg* next = fixture.OpenDialog();
        QVERIFY(next->PortOpen());
        if (escape) {
            QTest::keyClick(next, Qt::Key_Escape);
        } else {
            next->close();
        }
        QVERIFY(!next->isVisible());
        QVERIFY(!next->PortOpen());
    }
    QVERIFY(fixture.env.TakeMessages().isEmpty());
}

// The line goes dead (cable pulled) after part of the 11-byte reply of three readings.
void DownloadTest::hangUpKeepsWholeReadings_data() {
    QTest::addColumn<int>("sent");
    QTest::addColumn<QStringList>("file01");
    QTest::addColumn<QString>("message");  // %1 is the device path
    QTest::newRow("after one whole reading")
        << 8 << QStringList{"12.34", "(CLR)", "(CLR)"}
        << QStringLiteral(
               "The connection to the gauge on COM1 (%1) was lost after 8 of 11 bytes of its "
               "reply. The readings that arrived whole are shown; check the cable and the gauge, "
               "then download again for the rest.");
    // With no byte received there is no count to report, so the message has its own wording and
    // the sheet stays clear.
    QTest::newRow("before the reply") << 0 << QStringList{"(CLR)", "(CLR)", "(CLR)"}
                                      << QStringLiteral(
                                             "The connection to the gauge on COM1 (%1) was lost "
                                             "before its reply began. Check the cable and the "
                                             "gauge, then download again.");
}

void DownloadTest::hangUpKeepsWholeReadings() {
    QFETCH(int, sent);
    QFETCH(QStringList, file01);
    QFETCH(QString, message);
    DownloadFixture fixture;
    CDlg* dialog = fixture.OpenDialog();
    dialog->Millimeters()->click();
    dialog->High()->click();
    QVERIFY(fixture.PressYes(dialog));
    // Waiting for the title makes sure that the program has read the bytes before the line drops.
    // With nothing sent there is no such title to wait for.
    if (sent > 0) {
        fixture.gauge.Send(ReplyWithFile01({1234, 2345, 3456}).left(sent));
        QTRY_COMPARE(dialog->m_pSheet->windowTitle(),
                     QStringLiteral("Receiving readings… %1 of 11 bytes").arg(sent));
    }
    fixture.gauge.HangUp();
    QList<MessageRequest> messages;
    QTRY_VERIFY((messages += fixture.env.TakeMessages(), !messages.isEmpty()));
    // A lost line is reported once; a time-out message must not follow in the same breath.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, message.arg(fixture.gauge.SlavePath()));
    QCOMPARE(File01Texts(*dialog->m_pSheet, 3), file01);
    QVERIFY(!dialog->PortOpen());
    QCOMPARE(fixture.app->Session().g_nRequestState, 0);
    QCOMPARE(dialog->m_pSheet->windowTitle(), QStringLiteral("Dialog"));
}

void DownloadTest::secondDialogCannotTakeHeldPort() {
    DownloadFixture fixture;
    CDlg* first = fixture.OpenDialog();
    QVERIFY(first->PortOpen());
    CDlg* second = fixture.OpenDialog();
    QVERIFY(second != first);
    QCOMPARE(second->pos(), first->pos());
    // The second dialog opens although the port is taken; it just does not hold the port.
    QVERIFY(!second->PortOpen());
    auto messages = fixture.env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text,
             QStringLiteral("COM1 (%1) is held by another download dialog of this program, which "
                            "is still open. Close that dialog (No) to free the port, then try "
                            "again.")
                 .arg(fixture.gauge.SlavePath()));
    QVERIFY(first->PortOpen());

    // Once the first lets go, "Yes" in the second opens the port and sends the request.
    first->NoButton()->click();
    QVERIFY(fixture.PressYes(second));
    QVERIFY(second->PortOpen());
    QVERIFY(second->m_pSheet != nullptr);

    // While that download waits for the reply, a third dialog is told to wait.
    CDlg* third = fixture.OpenDialog();
    // The second dialog is hidden by now, so advice to close it would be of no use. That is why
    // this message differs from the first one.
    QVERIFY(!third->PortOpen());
    messages = fixture.env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text,
             QStringLiteral("COM1 (%1) is in use by a download of this program that is still "
                            "waiting for the gauge's reply. Wait until it ends, then try again.")
                 .arg(fixture.gauge.SlavePath()));
}

// The real simulator with a full memory: 1005 bytes, every cell filled, the grid following.
void DownloadTest::fullMemoryFromSimulator() {
    TestEnvironment env;
    QProcess simulator;
    simulator.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/gauge-sim"),
        {QStringLiteral("--demo"), QStringLiteral("full"), QStringLiteral("--no-pacing")});
    QVERIFY2(simulator.waitForStarted(10000), "gauge-sim is built beside the tests");
    QVERIFY(simulator.waitForReadyRead(10000));
    // The simulator's first line of output is the path of its device, and COM1 can only be set
    // once that is known.
    const QString device = QString::fromLocal8Bit(simulator.readLine()).trimmed();
    QVERIFY(device.startsWith(QStringLiteral("/dev/")));
    for (int com = 2; com <= 4; ++com) {
        qputenv(qPrintable(QStringLiteral("VELTA_COM%1").arg(com)),
                env.Path("absent").toLocal8Bit());
    }
    qputenv("VELTA_COM1", device.toLocal8Bit());
    auto app = StartApp();
    QVERIFY(app->Router().Execute(ID_DOWNLOAD_FROM_GAUGE));
    CDlg* dialog = app->MainFrame()->View()->m_pDlg;
    dialog->Millimeters()->click();
    dialog->High()->click();
    dialog->YesButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->PortOpen(), 10000);
    QVERIFY(env.TakeMessages().isEmpty());
    Download* sheet = dialog->m_pSheet;
    // A full memory is 5 count bytes and 5 × 100 readings of 2 bytes, which makes 1005 bytes.
    for (int column = 1; column <= kGaugeFileCount; ++column) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            QVERIFY(sheet->CellText(row, column) != std::wstring(kClearText));
            QCOMPARE(app->Session().ReadingGrid[column - 1][row], sheet->CellText(row, column));
        }
    }
    QCOMPARE(sheet->Label(IDC_READING_COUNT)->text(), QStringLiteral("500"));
    QCOMPARE(sheet->Label(IDC_CLEAR_COUNT)->text(), QStringLiteral("0"));
    // The simulator does not end by itself here, so it is killed and then waited for, which leaves
    // no process behind.
    simulator.kill();
    simulator.waitForFinished();
}

// "Add every download to the archive" is remembered, and each finished download then opens
// the add dialog for its sheet, dated today, with the units the gauge was asked for.
void DownloadTest::aTickedDownloadIsOfferedToTheArchive() {
    DownloadFixture fixture;
    CDlg* dialog = fixture.OpenDialog();
    QVERIFY(!dialog->AddToArchiveBox()->isChecked());
    dialog->AddToArchiveBox()->click();
    dialog->Inches()->click();
    QVERIFY(fixture.PressYes(dialog));
    fixture.gauge.Send(ReplyWithFile01({100, 200}));
    AddToArchiveDialog* add = nullptr;
    // The add dialog appears some time after the reply was sent, so the pointer is fetched anew at
    // each poll.
    QTRY_VERIFY((add = AddToArchiveDialog::OpenOver(*fixture.app->MainFrame())) != nullptr);
    QCOMPARE(add->DateEdit()->date(), QDate::currentDate());
    // The units are known from the request, so the dialog has no need to ask for them.
    // isVisibleTo() looks at the box alone, whether or not the dialog itself is on the screen.
    QVERIFY(!add->UnitsBox()->isVisibleTo(add));
    QCOMPARE(dialog->m_pSheet->Model().Units(),
             std::optional<ReadingUnits>(ReadingUnits{kUnitsInches, kResolutionHigh}));
    add->reject();

    // The next dialog of this run, and of the next run, starts ticked.
    CDlg* next = fixture.OpenDialog();
    QVERIFY(next->AddToArchiveBox()->isChecked());
}

// The macro's main() creates the one QApplication that the widgets need; the tests build their
// CVeltaApp objects one after another under it.
QTEST_MAIN(DownloadTest)
#include "DownloadTest.moc"
