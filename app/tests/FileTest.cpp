// File Open, Save As, Save and Save As Excel through the menus, with the file dialogs answered
// by the test.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "TestSupport.h"
#include "acquisition/DataFile.h"
#include "acquisition/SharedState.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaDoc.h"
#include "app/CommandIds.h"
#include "app/chart/CDraw.h"
#include "app/sheet/DialogUnits.h"
#include "app/sheet/Download.h"
#include "app/sheet/TFColorListCtrl.h"
#include "sheet/ControlIds.h"

namespace {

// Fills three cells of FILE01 and one of FILE04, so the tests can tell a column mix-up from a row
// mix-up. The two empty comments between the first and the last show that each comment keeps its
// own place. The first reading is a parameter so that tests with several sheets can recognise each
// by its top cell.
ReadingFile SampleFile(const std::wstring& firstReading) {
    ReadingFile file;
    file.readings[0][0] = firstReading;
    file.readings[0][1] = L"15.0";
    file.readings[0][2] = L"9.8";
    file.readings[3][0] = L"11.1";
    file.header.jobName = L"Tank 4";
    file.header.date = L"2024-03-05";
    file.header.operatorName = L"Ana";
    file.header.comments = {L"north wall", L"", L"", L"last line"};
    return file;
}

// Returns the path, ready to be handed to OpenFile(), or an empty string when the file could not
// be written.
QString WriteSample(const TestEnvironment& env, const QString& name, const std::wstring& first) {
    const QString path = env.Path(name);
    if (!WriteDataFile(path.toStdWString(), SampleFile(first)).Saved()) return {};
    return path;
}

QList<Download*> Sheets(CVeltaApp& app) { return SheetsOf(*app.MainFrame()); }

// The mouse passing over a sheet makes it the current one.
void HoverOver(QWidget* widget) {
    // The event is sent straight to the widget and handled before sendEvent() returns, so the
    // checks can follow at once. The real pointer does not move. Tests pass a control as often as
    // the sheet itself, because entering any control has to count as entering its sheet.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(widget, &enter);
}

// Goes through the menu command with the file dialog answered in advance. A new sheet is
// recognised by the longer list and taken from its end; nullptr means that the program opened
// none. The counts are compared because older sheets stay in the list.
Download* OpenFile(CVeltaApp& app, TestEnvironment& env, const QString& path) {
    const auto before = Sheets(app).size();
    env.QueueFileAnswer(path);
    app.Router().Execute(ID_FILE_OPEN);
    const auto sheets = Sheets(app);
    return sheets.size() > before ? sheets.back() : nullptr;
}

// The names a file dialog lists in its folder, sorted.
QStringList ListedNames(const QFileDialog& dialog) {
    // "listView" is the name Qt gives the list inside its own file dialog, so this works only when
    // the native dialog is switched off. The rows are counted under the view's root index, which
    // is the folder shown. Qt fills that folder in the background, so callers must poll.
    const auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    }
    names.sort();
    return names;
}

}  // namespace

// Each test starts its own program in its own environment. File dialogs and questions are answered
// from queues filled before the command runs, and messages are collected for the test to read.
class FileTest : public QObject {
    Q_OBJECT

  private slots:
    void openShowsFileInNewSheet();
    void openRefusesForeignFile();
    void openLoadsDamagedFileAndSaysSo();
    void openCancelledCreatesNothing();
    void fileGivenAtStartOpensLikeFileOpen();
    void saveWithoutCurrentSheetWritesNothing();
    void saveAsWritesCurrentSheetThenSaveReusesName();
    void failedSaveKeepsCaption();
    void currentSheetFollowsMouseAndClose();
    void currentSheetFollowsKeyboardFocus();
    void saveWritesTheSheetCurrentWhenAsked();
    void exitAsksOnlyWhileReadingsAreUnsaved();
    void exitAnswers_data();
    void exitAnswers();
    void saveAsExcelWritesWorkbook();
    void saveAsExcelWithoutReadingsWritesNothing();
    void fileDialogsShowEachPatternOnce();
    void longHeaderTextsShowTheirStart();
};

void FileTest::openShowsFileInNewSheet() {
    TestEnvironment env;
    auto app = StartApp();
    const QString path = WriteSample(env, "good.txt", L"12.3");
    Download* sheet = OpenFile(*app, env, path);
    QVERIFY(sheet != nullptr && sheet->isVisible());
    QCOMPARE(env.FileRequests().back().filter, QStringLiteral("所有文件(*.*)"));
    QCOMPARE(sheet->pos(),
             QPoint(app->Session().g_rcMainWindow.left, app->Session().g_rcMainWindow.top + 70));
    // 650 × 500 for the template's font, taller where the chart's counts would be cut off.
    const QSize least = DialogUnits(sheet->font()).ScaleFromReference({650, 500});
    // The width must match exactly, but the height is only a lower bound, because the sheet may
    // grow to make room for the chart.
    QCOMPARE(sheet->width(), least.width());
    QVERIFY(sheet->height() >= least.height());
    QVERIFY(
        sheet->rect().contains(QRect(sheet->Chart()->pos(), QSize(CDraw::kWidth, CDraw::kHeight))));
    QCOMPARE(sheet->CellText(2, 1), std::wstring(L"9.8"));
    QCOMPARE(sheet->CellText(0, 4), std::wstring(L"11.1"));
    // This is the cell read two lines up: the grid takes file and then row, CellText() takes row
    // and then column.
    QCOMPARE(app->Session().ReadingGrid[0][2], std::wstring(L"9.8"));
    QCOMPARE(sheet->Edit(IDC_OPERATOR)->text(), QStringLiteral("Ana"));
    QCOMPARE(app->Session().g_strJobName, std::wstring(L"Tank 4"));
    QCOMPARE(app->Session().g_strComment4, std::wstring(L"last line"));
    QCOMPARE(sheet->Label(IDC_READING_COUNT)->text(), QStringLiteral("4"));
    QCOMPARE(sheet->Label(IDC_MAXIMUM)->text(), QStringLiteral("15.0"));
    QCOMPARE(sheet->Label(IDC_MINIMUM)->text(), QStringLiteral("9.8"));
    // The largest reading is 15.0 and the smallest 9.8, so a fifth of the span is 1.04. The first
    // limit lies half of that below the largest: 15.0 - 0.52 = 14.48, shown as 14.5.
    QCOMPARE(sheet->Edit(IDC_LIMIT1)->text(), QStringLiteral("14.5"));
    // The new sheet has the keyboard focus, so it is the one Save As writes.
    QTRY_COMPARE(QApplication::activeWindow(), sheet);
    QCOMPARE(app->Document()->m_pSheet, sheet);
    QVERIFY(env.TakeMessages().isEmpty());
}

void FileTest::openRefusesForeignFile() {
    TestEnvironment env;
    auto app = StartApp();
    QFile foreign(env.Path("foreign.txt"));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    // The word "file" and a number are not enough to make a data file. The refusal must come as a
    // single message and without an empty sheet.
    foreign.write("file              01\r\n");
    foreign.close();
    QVERIFY(OpenFile(*app, env, foreign.fileName()) == nullptr);
    const auto messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, QStringLiteral("Invalid Data File!"));
    QCOMPARE(messages[0].caption, QStringLiteral("Error"));
    QCOMPARE(messages[0].icon, MessageIcon::Stop);
}

// `Velta FILE`: the desktop's "Open With" hands the file over on the command line.
void FileTest::fileGivenAtStartOpensLikeFileOpen() {
    TestEnvironment env;
    auto app = StartApp();
    // The path comes from the caller, so no file dialog may appear; the empty request list at the
    // end checks this for both calls.
    app->OpenDataFile(WriteSample(env, "given.txt", L"7.25"));
    QCOMPARE(Sheets(*app).size(), 1);
    QCOMPARE(Sheets(*app).back()->CellText(0, 1), std::wstring(L"7.25"));
    QVERIFY(Sheets(*app).back()->isVisible());
    // A file that does not exist must leave the first sheet alone, add none and name the missing
    // file in its message.
    app->OpenDataFile(env.Path("absent.txt"));
    QCOMPARE(Sheets(*app).size(), 1);
    const auto messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.contains(QStringLiteral("absent.txt")), qPrintable(messages[0].text));
    QVERIFY(env.FileRequests().isEmpty());
}

void FileTest::openLoadsDamagedFileAndSaysSo() {
    TestEnvironment env;
    auto app = StartApp();
    QFile damaged(WriteSample(env, "damaged.txt", L"12.3"));
    // ReadWrite keeps the content, whereas WriteOnly alone would empty the file on opening.
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    // 200 bytes still include the first reading of FILE01 but no longer that of FILE04. What is
    // left is loaded, and the lost cell reads as cleared.
    damaged.resize(200);
    damaged.close();
    Download* sheet = OpenFile(*app, env, damaged.fileName());
    QVERIFY(sheet != nullptr);
    QCOMPARE(sheet->CellText(0, 1), std::wstring(L"12.3"));
    QCOMPARE(sheet->CellText(0, 4), std::wstring(kClearText));
    // The damage is told in the status bar and not in a message box, so it does not hold up the
    // user.
    QVERIFY(!app->MainFrame()->statusBar()->currentMessage().isEmpty());
    QVERIFY(env.TakeMessages().isEmpty());
}

void FileTest::openCancelledCreatesNothing() {
    TestEnvironment env;
    auto app = StartApp();
    // An empty optional stands for a cancelled dialog. The command still counts as executed.
    env.QueueFileAnswer(std::nullopt);
    QVERIFY(app->Router().Execute(ID_FILE_OPEN));
    QVERIFY(Sheets(*app).isEmpty());
    QVERIFY(env.TakeMessages().isEmpty());
}

void FileTest::saveWithoutCurrentSheetWritesNothing() {
    TestEnvironment env;
    auto app = StartApp();
    const QString path = env.Path("nothing.txt");
    env.QueueFileAnswer(path);
    QVERIFY(app->Router().Execute(ID_FILE_SAVE_AS));
    const auto messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    // The file dialog comes first and the missing sheet is noticed only afterwards, which is why a
    // request with its filter is on record below. The name chosen must not be taken over: caption
    // and recent files stay as they were.
    QCOMPARE(messages[0].text, QStringLiteral("You must first select somthing"));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(app->MainFrame()->windowTitle(), QStringLiteral("TQ - Vornelix"));
    QVERIFY(app->RecentFiles().Files().isEmpty());
    QCOMPARE(env.FileRequests().back().filter, QStringLiteral("(*.txt)"));
    QCOMPARE(env.FileRequests().back().defaultSuffix, QStringLiteral("txt"));

    const auto asked = env.FileRequests().size();
    QVERIFY(app->Router().Execute(ID_FILE_SAVE));
    // Save has no name to reuse after the failed Save As, so it has to ask for one. No answer is
    // queued this time, which cancels the dialog.
    QCOMPARE(env.FileRequests().size(), asked + 1);
}

void FileTest::saveAsWritesCurrentSheetThenSaveReusesName() {
    TestEnvironment env;
    auto app = StartApp();
    Download* sheet = OpenFile(*app, env, WriteSample(env, "source.txt", L"12.3"));
    HoverOver(sheet->List());
    QCOMPARE(app->Document()->m_pSheet, sheet);

    const QString target = env.Path("copy.txt");
    env.QueueFileAnswer(target);
    QVERIFY(app->Router().Execute(ID_FILE_SAVE_AS));
    // Reading the file back and comparing all cells, not just the filled ones, checks the round
    // trip including the cleared cells.
    QCOMPARE(ReadDataFile(target.toStdWString()).contents.readings, sheet->Cells());
    QCOMPARE(app->MainFrame()->windowTitle(), QStringLiteral("copy.txt - Vornelix"));
    QCOMPARE(app->RecentFiles().Files().value(0), target);

    // The count is taken after Save As, so an unchanged count proves that Save reused the name
    // without a dialog. The edited job name in the file shows that Save really wrote again.
    const auto asked = env.FileRequests().size();
    sheet->Edit(IDC_JOB_NAME)->setText(QStringLiteral("Tank 5"));
    QVERIFY(app->Router().Execute(ID_FILE_SAVE));
    QCOMPARE(env.FileRequests().size(), asked);
    QCOMPARE(ReadDataFile(target.toStdWString()).contents.header.jobName, std::wstring(L"Tank 5"));
    QVERIFY(env.TakeMessages().isEmpty());
}

void FileTest::failedSaveKeepsCaption() {
    TestEnvironment env;
    auto app = StartApp();
    Download* sheet = OpenFile(*app, env, WriteSample(env, "source.txt", L"12.3"));
    HoverOver(sheet);
    // The folder does not exist, so the file cannot be created and the save fails after the dialog
    // was answered.
    env.QueueFileAnswer(env.Path("no-such-folder/out.txt"));
    QVERIFY(app->Router().Execute(ID_FILE_SAVE_AS));
    const auto messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(QStringLiteral("can not open file!")),
             qPrintable(messages[0].text));
    QCOMPARE(app->MainFrame()->windowTitle(), QStringLiteral("TQ - Vornelix"));
    QVERIFY(app->RecentFiles().Files().isEmpty());
}

void FileTest::currentSheetFollowsMouseAndClose() {
    TestEnvironment env;
    auto app = StartApp();
    Download* first = OpenFile(*app, env, WriteSample(env, "first.txt", L"1.1"));
    Download* second = OpenFile(*app, env, WriteSample(env, "second.txt", L"2.2"));
    // The session's grid follows the sheet opened last.
    QCOMPARE(app->Session().ReadingGrid[0][0], std::wstring(L"2.2"));
    HoverOver(first->Edit(IDC_DATE));
    QCOMPARE(app->Document()->m_pSheet, first);
    HoverOver(second->ColorButton());
    QCOMPARE(app->Document()->m_pSheet, second);

    const QString target = env.Path("current.txt");
    env.QueueFileAnswer(target);
    QVERIFY(app->Router().Execute(ID_FILE_SAVE_AS));
    QCOMPARE(ReadDataFile(target.toStdWString()).contents.readings[0][0], std::wstring(L"2.2"));

    // Escape hides a sheet that stays current; closing any sheet leaves none current.
    QTest::keyClick(second, Qt::Key_Escape);
    QVERIFY(!second->isVisible());
    // The second sheet is hidden but current, and the first, closed next, is not. The current
    // sheet must be cleared all the same.
    QCOMPARE(app->Document()->m_pSheet, second);
    first->close();
    QVERIFY(!first->isVisible());
    QVERIFY(app->Document()->m_pSheet == nullptr);
}

// A keyboard user saves the sheet they work in: the focus coming to a sheet makes it current,
// and the later of focus and mouse decides.
void FileTest::currentSheetFollowsKeyboardFocus() {
    TestEnvironment env;
    auto app = StartApp();
    Download* first = OpenFile(*app, env, WriteSample(env, "first.txt", L"1.1"));
    Download* second = OpenFile(*app, env, WriteSample(env, "second.txt", L"2.2"));

    // (qWaitForWindowActive takes any window of the main window's family for active.)
    first->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), first);
    QCOMPARE(app->Document()->m_pSheet, first);
    // Moves the current sheet back to the first without activating its window, so that activating
    // the second afterwards has something to change.
    HoverOver(first->List());
    second->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), second);
    QCOMPARE(app->Document()->m_pSheet, second);
    const QString target = env.Path("typed-in.txt");
    env.QueueFileAnswer(target);
    QVERIFY(app->Router().Execute(ID_FILE_SAVE_AS));
    QCOMPARE(ReadDataFile(target.toStdWString()).contents.readings[0][0], std::wstring(L"2.2"));

    // The second window remains the active one while the mouse makes the first sheet current. The
    // focus change that follows stays inside the active window, so no window activation can be
    // what brings the second sheet back.
    HoverOver(first->Edit(IDC_DATE));
    QCOMPARE(app->Document()->m_pSheet, first);
    // Tab to another control of the active sheet: the focus moves within it, so it is current.
    second->Edit(IDC_OPERATOR)->setFocus(Qt::TabFocusReason);
    QCOMPARE(app->Document()->m_pSheet, second);
    QVERIFY(env.TakeMessages().isEmpty());
}

// Closing the save dialog may put another sheet under a pointer that did not move; the sheet
// written is the one that was current when Save As was chosen.
void FileTest::saveWritesTheSheetCurrentWhenAsked() {
    TestEnvironment env;
    auto app = StartApp();
    Download* first = OpenFile(*app, env, WriteSample(env, "first.txt", L"1.1"));
    Download* second = OpenFile(*app, env, WriteSample(env, "second.txt", L"2.2"));
    HoverOver(second);
    const QString target = env.Path("asked.txt");
    // The responder runs while Save As waits for its file name, so the hover inside it changes the
    // current sheet at just that moment. A program that looked up the sheet after the dialog would
    // write 1.1 and not 2.2.
    FileDialogService::SetResponder([&](const FileDialogRequest&) {
        HoverOver(first);
        return std::optional<QString>(target);
    });
    QVERIFY(app->Router().Execute(ID_FILE_SAVE_AS));
    QCOMPARE(ReadDataFile(target.toStdWString()).contents.readings[0][0], std::wstring(L"2.2"));
}

// An opened, unchanged sheet and a saved one let the program end at once; an edited header
// brings the question, which names the sheet, and Cancel keeps everything.
void FileTest::exitAsksOnlyWhileReadingsAreUnsaved() {
    TestEnvironment env;
    auto app = StartApp();
    CMainFrame* frame = app->MainFrame();
    Download* sheet = OpenFile(*app, env, WriteSample(env, "tank.txt", L"12.3"));
    // Exit hides the main window but leaves the objects alive, so the same frame can be shown
    // again and the sheet used further.
    QVERIFY(app->Router().Execute(ID_APP_EXIT));
    QVERIFY(!frame->isVisible());
    QVERIFY(env.TakeMessages().isEmpty());

    frame->show();
    // setText() emits no textEdited signal, so the sheet has to notice a change that was not
    // typed.
    sheet->Edit(IDC_JOB_NAME)->setText(QStringLiteral("Tank 5"));
    QVERIFY(!frame->close());
    QVERIFY(frame->isVisible() && sheet->isVisible());
    auto messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].buttons, MessageButtons::SaveDiscardCancel);
    QCOMPARE(messages[0].caption, QStringLiteral("Velta"));
    QVERIFY2(messages[0].text.contains(QStringLiteral("Sheet of tank.txt (Job Name: Tank 5)")),
             qPrintable(messages[0].text));
    QCOMPARE(sheet->Edit(IDC_JOB_NAME)->text(), QStringLiteral("Tank 5"));

    HoverOver(sheet);
    const QString saved = env.Path("saved.txt");
    env.QueueFileAnswer(saved);
    // After a successful Save As the sheet counts as saved, and the next Exit ends without a
    // question.
    QVERIFY(app->Router().Execute(ID_FILE_SAVE_AS));
    QVERIFY(app->Router().Execute(ID_APP_EXIT));
    QVERIFY(!frame->isVisible());
    QVERIFY(env.TakeMessages().isEmpty());
}

// Two unsaved sheets: Save runs Save As for each in turn and ends; a Save As cancelled or
// refused keeps the program open; Discard ends with nothing written.
void FileTest::exitAnswers_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("paths");  // answers of the save dialogs; "" cancels
    QTest::addColumn<bool>("ends");
    QTest::addColumn<int>("written");
    // The answers travel as plain int values, a type that Qt Test can always carry in a column,
    // and are cast back in the test.
    const int save = static_cast<int>(MessageResult::Save);
    QTest::newRow("save both") << save << QStringList{"a.txt", "b.txt"} << true << 2;
    // The first sheet is written before the second dialog is cancelled, and that file stays
    // although the program does not end.
    QTest::newRow("second save cancelled") << save << QStringList{"a.txt", ""} << false << 1;
    QTest::newRow("first save refused")
        << save << QStringList{"no-such-folder/a.txt", "b.txt"} << false << 0;
    QTest::newRow("discard") << static_cast<int>(MessageResult::Discard) << QStringList{} << true
                             << 0;
    QTest::newRow("cancel") << static_cast<int>(MessageResult::Cancel) << QStringList{} << false
                            << 0;
}

void FileTest::exitAnswers() {
    QFETCH(int, answer);
    QFETCH(QStringList, paths);
    QFETCH(bool, ends);
    QFETCH(int, written);
    TestEnvironment env;
    auto app = StartApp();
    Download* first = OpenFile(*app, env, WriteSample(env, "first.txt", L"1.1"));
    Download* second = OpenFile(*app, env, WriteSample(env, "second.txt", L"2.2"));
    // Each sheet gets a change in a different header field, so both are unsaved and the files
    // written can be told apart.
    first->Edit(IDC_COMMENT2)->setText(QStringLiteral("repainted"));
    second->Edit(IDC_DATE)->setText(QStringLiteral("2024-03-06"));
    env.QueueQuestionAnswer(static_cast<MessageResult>(answer));
    for (const QString& path : paths) {
        // The names in the rows are relative and are placed in the test's folder here; an empty
        // one becomes an empty optional, which cancels that dialog.
        env.QueueFileAnswer(path.isEmpty() ? std::nullopt : std::optional(env.Path(path)));
    }

    // The command reports success whether or not the program ends, so the outcome is read from the
    // main window's visibility.
    QVERIFY(app->Router().Execute(ID_APP_EXIT));

    QCOMPARE(!app->MainFrame()->isVisible(), ends);
    // The pattern matches names of a single letter, so a.txt and b.txt are counted while first.txt
    // and second.txt, the files opened, are not.
    const QStringList writtenFiles =
        QDir(env.Path(QString())).entryList({QStringLiteral("?.txt")}, QDir::Files);
    QCOMPARE(writtenFiles.size(), written);
    // With both saved, each name must hold its own sheet: a.txt the comment edited in the first,
    // b.txt the reading of the second.
    if (written == 2) {
        QCOMPARE(ReadDataFile(env.Path("a.txt").toStdWString()).contents.header.comments[1],
                 std::wstring(L"repainted"));
        QCOMPARE(ReadDataFile(env.Path("b.txt").toStdWString()).contents.readings[0][0],
                 std::wstring(L"2.2"));
    }
    const auto messages = env.TakeMessages();
    QVERIFY(!messages.isEmpty());
    // One question covers all unsaved sheets. Only the first message is checked, since a refused
    // save adds one of its own.
    QVERIFY2(messages[0].text.contains(QStringLiteral("Sheet of first.txt")) &&
                 messages[0].text.contains(QStringLiteral("Sheet of second.txt")),
             qPrintable(messages[0].text));
    // Each save dialog says which sheet it saves; a refused save asks no further.
    const QStringList sheetFiles = {QStringLiteral("first.txt"), QStringLiteral("second.txt")};
    // The first two requests belong to the two files opened above.
    const auto asked = env.FileRequests().mid(2);
    // Normally there is one dialog for each queued path. When the first save is refused the second
    // dialog never comes: nothing is written, two paths are queued, and 2 - 1 = 1 request is
    // expected. Discard and Cancel queue no paths and expect none.
    QCOMPARE(asked.size(), paths.size() - (written == 0 && !paths.isEmpty() ? 1 : 0));
    for (int i = 0; i < asked.size(); ++i) {
        QVERIFY2(asked[i].title.contains(sheetFiles[i]), qPrintable(asked[i].title));
    }
}

void FileTest::saveAsExcelWritesWorkbook() {
    TestEnvironment env;
    auto app = StartApp();
    OpenFile(*app, env, WriteSample(env, "source.txt", L"12.34"));
    const QString workbook = env.Path("readings.xls");
    env.QueueFileAnswer(workbook);
    QVERIFY(app->Router().Execute(ID_SAVE_AS_EXCEL));
    const FileDialogRequest& request = env.FileRequests().back();
    QCOMPARE(request.title, QStringLiteral("保存文件"));
    QVERIFY(request.initialName.endsWith(QStringLiteral("秒.xls")));
    QVERIFY(request.confirmOverwrite);
    QVERIFY(env.TakeMessages().isEmpty());

    QProcess reader;
    // The workbook is read by xlrd, independently of the code that wrote it. With
    // formatting_info=True it keeps cells that have a format but no value, without which the check
    // for a blank cell could not succeed. The path is passed as an argument and so needs no
    // quoting in the script.
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, xlrd\n"
                                 "b = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
                                 "s = b.sheet_by_index(0)\n"
                                 "blank = s.cell_type(1, 1) == xlrd.XL_CELL_BLANK\n"
                                 "print(s.name, s.nrows, s.cell_value(0, 0), s.cell_value(1, 0), "
                                 "s.cell_value(2, 0), s.cell_value(1, 3), blank)"),
                  workbook});
    QVERIFY(reader.waitForFinished(30000));
    QCOMPARE(reader.exitCode(), 0);
    // The 101 rows are one heading and 100 readings. The 11.1 in the fourth column is FILE04's
    // reading, and True says that the empty cell of FILE02 was written as a blank and not as a
    // text.
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(),
             QStringLiteral("demo 101 FILE01 12.34 15.0 11.1 True"));

    // A workbook that cannot be written must be reported with one message.
    env.QueueFileAnswer(env.Path("missing-folder/readings.xls"));
    QVERIFY(app->Router().Execute(ID_SAVE_AS_EXCEL));
    QCOMPARE(env.TakeMessages().size(), 1);
}

// Before any sheet was downloaded or opened there is nothing to export: no dialog, no file.
void FileTest::saveAsExcelWithoutReadingsWritesNothing() {
    TestEnvironment env;
    auto app = StartApp();
    const QString workbook = env.Path("empty.xls");
    env.QueueFileAnswer(workbook);
    QVERIFY(app->Router().Execute(ID_SAVE_AS_EXCEL));
    const auto messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].text.startsWith(QStringLiteral("There are no readings to export.")),
             qPrintable(messages[0].text));
    // Unlike Save As, this command checks for readings before it asks for a name. The queued
    // answer stays unused; had the dialog appeared, it would have supplied a path that can be
    // written.
    QVERIFY(env.FileRequests().isEmpty());
    QVERIFY(!QFile::exists(workbook));
}

// The dialogs a person sees for Open, Save As and Save As Excel: each shows its filter text once
// and lists the files it names (Open also those without a dot).
void FileTest::fileDialogsShowEachPatternOnce() {
    TestEnvironment env;
    auto app = StartApp();
    // The export needs readings to get as far as its dialog, so a sheet is opened first.
    QVERIFY(OpenFile(*app, env, WriteSample(env, "exported.txt", L"1.0")) != nullptr);
    // The three commands below add their requests after this position, in the same order as the
    // rows of the expected table.
    const auto before = env.FileRequests().size();
    for (const int command : {ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_SAVE_AS_EXCEL}) {
        QVERIFY(app->Router().Execute(command));  // no answer queued: cancelled
    }
    QDir folder(env.Path(QStringLiteral("listed")));
    // Making the path "." creates the folder itself. Its three files are the only ones there, so
    // each list can be compared as a whole.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    for (const char* name : {"a.txt", "b.xls", "noext"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const struct {
        QString shown;
        QStringList listed;
    } expected[] = {
        {QStringLiteral("所有文件(*.*)"), {"a.txt", "b.xls", "noext"}},
        {QStringLiteral("(*.txt)"), {"a.txt"}},
        {QStringLiteral("(*.xls)"), {"b.xls"}},
    };
    QCOMPARE(env.FileRequests().size(), before + 3);
    for (int i = 0; i < 3; ++i) {
        const auto dialog =
            FileDialogService::Create(env.FileRequests()[before + i], app->MainFrame());
        // Only Qt's own dialog has child widgets that the test can search; a native one would
        // offer neither the filter box nor the list.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(folder);
        dialog->show();
        const auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(filters != nullptr);
        QCOMPARE(filters->count(), 1);
        QCOMPARE(filters->itemText(0), expected[i].shown);
        // The folder is read in the background, so the list may be empty or incomplete at first
        // and is polled until it matches.
        QTRY_COMPARE(ListedNames(*dialog), expected[i].listed);
    }
}

// Header texts longer than their edits are shown from their first letter, not their last.
void FileTest::longHeaderTextsShowTheirStart() {
    TestEnvironment env;
    auto app = StartApp();
    ReadingFile file = SampleFile(L"12.3");
    file.header.jobName = L"Storage tank 4, north wall, second inspection of the season";
    file.header.comments[0] =
        L"Readings taken after cleaning; the paint was still wet near the "
        L"inlet, so the first three points there may read high.";
    const QString path = env.Path(QStringLiteral("long.txt"));
    QVERIFY(WriteDataFile(path.toStdWString(), file).Saved());
    Download* sheet = OpenFile(*app, env, path);
    QVERIFY(sheet != nullptr);
    for (const int id : {IDC_JOB_NAME, IDC_COMMENT1}) {
        QLineEdit* edit = sheet->Edit(id);
        // Makes sure that the text really does not fit. With a text that fits, the checks on the
        // caret would say nothing about which part is shown.
        QVERIFY(edit->fontMetrics().horizontalAdvance(edit->text()) > edit->width());
        // QLineEdit leaves the caret at the end after setText() and scrolls to it, so the sheet
        // has to move it back to the start.
        QCOMPARE(edit->cursorPosition(), 0);
        // The caret, and so the part of the text shown, is at the edit's left.
        QVERIFY(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < edit->width() / 4);
    }
    // The edit still holds the whole text; just the part in view is limited.
    QCOMPARE(sheet->Edit(IDC_JOB_NAME)->text().toStdWString(), file.header.jobName);
}

// Creates the QApplication shared by all tests here, which has to exist before the first sheet or
// dialog is built.
QTEST_MAIN(FileTest)
#include "FileTest.moc"
