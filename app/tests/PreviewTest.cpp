// The print preview frame and printing: title, frame flags, the main-window role, the toolbar's
// page and zoom buttons, printing to a PDF file with a page range, Cancel, a preview that cannot
// start, and a second "PrintPreview" while one is open.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>

#include "TestSupport.h"
#include "acquisition/SharedState.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/MainWindowRole.h"
#include "app/report/CMainFrame1.h"
#include "app/report/CMyPreviewView.h"

namespace {

// Runs the preview command through the application's router and returns the frame the view now
// holds. The result of Execute is not looked at, so a test that lets the frame close keeps the
// pointer in a QPointer, which turns null when the frame is deleted.
CMainFrame1* OpenPreview(CVeltaApp& app) {
    app.Router().Execute(ID_FILE_PRINT_PREVIEW);
    return app.MainFrame()->View()->m_pPreview;
}

// Goes through the toolbar's action, so the test takes the same way as a click. Steps that must
// reach a command whose button is greyed out use the frame's router instead.
void Press(CMainFrame1* frame, int id) { frame->ToolbarAction(id)->trigger(); }

bool Enabled(CMainFrame1* frame, int id) { return frame->ToolbarAction(id)->isEnabled(); }

// A window released with deleteLater() lives until its DeferredDelete event is delivered. The
// tests do not return to an event loop between closing and checking, so they deliver these events
// here; the null receiver means the events of all objects.
void DeleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Hidden windows are among the top-level widgets too, so a closed frame still counts until it is
// deleted. Call DeleteClosedWindows() first to count open frames.
int OpenPreviewFrames() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(window) != nullptr &&
            dynamic_cast<CMainFrame1*>(window) != nullptr) {
            ++count;
        }
    }
    return count;
}

// The report pages the preview holds, by their titles, as the preview's own printer prints them
// (a PDF file in the tests).
QList<int> PagesShown(CMyPreviewView* view, const QString& pdf) {
    // The printer behind the preview decides where the output goes, so `pdf` must name the file
    // that printer writes, or old or missing output is read.
    view->PreviewWidget()->print();
    QList<int> pages;
    for (const QString& text : PdfPageTexts(pdf)) {
        // One digit is enough for a report of three pages: "Page 2 of 3" gives 2.
        const QRegularExpressionMatch title =
            QRegularExpression(QStringLiteral("Page (\\d) of 3")).match(text);
        // A page without the title becomes 0 instead of being left out, so a blank or foreign page
        // makes the comparison fail.
        pages << (title.hasMatch() ? title.captured(1).toInt() : 0);
    }
    return pages;
}

QGraphicsView* PreviewGraphics(CMyPreviewView* view) {
    // QPrintPreviewWidget has no accessor for the graphics view it draws its pages in, so the view
    // is looked up among its children. The result is null if there is none.
    return view->PreviewWidget()->findChild<QGraphicsView*>();
}

// Where the preview's pages stand on the screen that can be seen, in the order they were laid
// out; a page outside the visible part is not listed.
QList<QRect> VisiblePages(CMyPreviewView* view) {
    QGraphicsView* graphics = PreviewGraphics(view);
    QList<QRect> places;
    // Ascending order runs from the bottom of the stack to the top, which for items of equal depth
    // is the order in which they were added.
    for (QGraphicsItem* item : graphics->scene()->items(Qt::AscendingOrder)) {
        // mapFromScene() turns the scene rectangle into a polygon in viewport pixels; its bounding
        // rectangle can be compared with the viewport's own.
        const QRect place = graphics->mapFromScene(item->sceneBoundingRect()).boundingRect();
        // A page that shows just a strip counts as visible, so a preview scrolled half way between
        // two pages would list both.
        if (graphics->viewport()->rect().intersects(place)) places << place;
    }
    return places;
}

// Turns the mouse wheel over the preview, a few notches down.
void ScrollDown(CMyPreviewView* view) {
    QWidget* viewport = PreviewGraphics(view)->viewport();
    const QPointF centre = viewport->rect().center();
    // One notch is 120 units and a negative value scrolls towards the end, so twelve notches ask
    // for a movement of 1440 units, and a preview that scrolled freely would show it.
    for (int notch = 0; notch < 12; ++notch) {
        QWheelEvent wheel(centre, viewport->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
}

// The texts by which page 1, 2 or 3 of the report is known, and texts of the other pages.
struct PageMarks {
    QStringList present;
    QStringList absent;
};

// `page` must be 1 to 3, as it indexes the row tables. Page 2, for example, must hold "Page 2 of
// 3", "r36f1" and "r70f5", and must not hold "Bridge7", "r35f1" or "r100f5". The "f" after the row
// number keeps "r1f1" from matching row 10 or 100.
PageMarks MarksOfPage(int page) {
    // A full page takes 35 rows, so 100 rows fall into 1 to 35, 36 to 70 and 71 to 100. A change
    // of the report's row height or margins moves these limits.
    const int firstRow[] = {1, 36, 71};
    const int lastRow[] = {35, 70, 100};
    PageMarks marks;
    marks.present << QStringLiteral("Page %1 of 3").arg(page)
                  << QStringLiteral("r%1f1").arg(firstRow[page - 1])
                  << QStringLiteral("r%1f5").arg(lastRow[page - 1]);
    if (page == 1) marks.present << QStringLiteral("Bridge7") << QStringLiteral("Mira");
    if (page != 1) marks.absent << QStringLiteral("Bridge7") << QStringLiteral("r35f1");
    if (page != 2) marks.absent << QStringLiteral("r36f1");
    if (page != 3) marks.absent << QStringLiteral("r100f5");
    return marks;
}

}  // namespace

class PreviewTest : public QObject {
    Q_OBJECT

  private slots:
    void titleFollowsOpenerText();
    void frameTakesOverFromOpenerUntilClosed();
    void closeBoxClosesLikeClose();
    void nextAndPrevStopAtFirstAndLastPage();
    void pageButtonTextFollowsPagesAndZoom();
    // Qt Test calls the function with the `_data` suffix first and then runs the test of the same
    // name once for each row it added.
    void printWritesExactlyTheChosenPages_data();
    void printWritesExactlyTheChosenPages();
    void cancelledPrintPrintsNothingAndCloses();
    void previewThatCannotStartSaysSoAndCloses();
    void secondPreviewBringsTheOpenOneToTheFront();
    void printCommandPrintsTheReport();
};

void PreviewTest::titleFollowsOpenerText() {
    TestEnvironment env;
    // Without opener text the title is " (Print)", leading space included; otherwise
    // "(PrintPreview)" follows the text directly, with no space between.
    const struct {
        const char* openerText;
        const char* title;
    } cases[] = {{"", " (Print)"}, {"Readings", "Readings(PrintPreview)"}};
    for (const auto& item : cases) {
        QWidget opener;
        opener.setWindowTitle(QString::fromUtf8(item.openerText));
        opener.show();
        // Constructing the frame already hides the opener, and ClosePreview() shows it again. The
        // opener is declared before the frame because it has to outlive it.
        QPointer<CMainFrame1> frame = new CMainFrame1(&opener, nullptr);
        QCOMPARE(frame->windowTitle(), QString::fromUtf8(item.title));
        QVERIFY(!opener.isVisible());
        frame->ClosePreview();
        DeleteClosedWindows();
        QVERIFY(frame.isNull());
        QVERIFY(opener.isVisible());
    }
    // The view has no window text of its own.
    auto app = StartApp();
    CMainFrame1* frame = OpenPreview(*app);
    QCOMPARE(frame->windowTitle(), QStringLiteral(" (Print)"));
}

// Follows the main-window role from the main frame to the preview and back. The opener recorded in
// the frame is the view, yet the window that gets hidden is the main frame around it.
void PreviewTest::frameTakesOverFromOpenerUntilClosed() {
    TestEnvironment env;
    auto app = StartApp();
    CMainFrame* mainFrame = app->MainFrame();
    QCOMPARE(MainWindow(), mainFrame);
    QPointer<CMainFrame1> frame = OpenPreview(*app);
    QVERIFY(frame != nullptr && frame->IsPreviewing());
    QVERIFY(frame->isVisible());
    QVERIFY(frame->isMaximized());
    QCOMPARE(frame->windowType(), Qt::Tool);
    QVERIFY(!frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(frame->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(MainWindow(), frame.data());
    QVERIFY(!mainFrame->isVisible());
    QCOMPARE(frame->m_pOpener.data(), mainFrame->View());
    QCOMPARE(frame->m_pUserData, static_cast<void*>(mainFrame->View()));

    QStringList texts;
    // The order of the buttons is part of the check, and the ampersands belong to the text, where
    // they mark the keyboard mnemonics.
    for (QAction* action : frame->PreviewToolbar()->actions()) texts << action->text();
    QCOMPARE(texts, (QStringList{"Print", "&Next Page", "&Prev Page", "Two Page", "Zoom In",
                                 "Zoom &Out", "Close"}));

    Press(frame, ID_PREVIEW_CLOSE);
    // Checked before the deferred deletion is run, because closing itself has to hand back the
    // role and show the main frame, not the frame's destructor.
    QCOMPARE(MainWindow(), mainFrame);
    QVERIFY(mainFrame->isVisible());
    DeleteClosedWindows();
    QVERIFY(frame.isNull());
}

// close() returns false when the window did not accept the close event. The frame still has to be
// hidden and give the role back at once, and its deletion follows with the deferred events.
void PreviewTest::closeBoxClosesLikeClose() {
    TestEnvironment env;
    auto app = StartApp();
    QPointer<CMainFrame1> frame = OpenPreview(*app);
    QVERIFY(frame->close() == false);  // the frame goes on its own, after the event
    QVERIFY(!frame->isVisible());
    QCOMPARE(MainWindow(), app->MainFrame());
    QVERIFY(app->MainFrame()->isVisible());
    DeleteClosedWindows();
    QVERIFY(frame.isNull());
}

void PreviewTest::nextAndPrevStopAtFirstAndLastPage() {
    TestEnvironment env;
    const QString pdf = env.Path(QStringLiteral("default-printer.pdf"));
    auto app = StartApp();
    FillReportData(app->Session());
    CMainFrame1* frame = OpenPreview(*app);
    CMyPreviewView* view = frame->PreviewView();
    QCOMPARE(PagesShown(view, pdf), QList<int>{1});
    QVERIFY(!Enabled(frame, ID_PREVIEW_PREV));
    constexpr int kWheel = 0;  // the mouse wheel instead of a button
    // Shares the `press` field with the command ids, so it must differ from the ids used in the
    // table.
    const struct {
        int press;
        QList<int> shown;
        bool next;
        bool prev;
    } steps[] = {
        {ID_PREVIEW_NEXT, {2}, true, true},
        {ID_PREVIEW_NEXT, {3}, false, true},
        {ID_PREVIEW_NEXT, {3}, false, true},  // a Next Page past the last page changes nothing
        {kWheel, {3}, false, true},           // the wheel brings no other page into view
        {ID_PREVIEW_PREV, {2}, true, true},
        {ID_PREVIEW_PREV, {1}, true, false},
        {ID_PREVIEW_PREV, {1}, true, false},
        {kWheel, {1}, true, false},
        {ID_PREVIEW_NUMPAGE, {1, 2}, true, false},  // the first page has its neighbour beside it
        {ID_PREVIEW_NEXT, {2, 3}, false, true},     // the last page is on screen
        {kWheel, {2, 3}, false, true},
        {ID_PREVIEW_PREV, {1, 2}, true, false},
    };
    // The steps build on each other: each starts from the page and mode the one before left, so
    // they cannot be reordered. In two-page mode with three pages the pairs are {1, 2} and {2, 3},
    // and Next is already off at {2, 3}.
    for (const auto& step : steps) {
        if (step.press == kWheel) {
            ScrollDown(view);
        } else {
            // The router takes the command even where the button is disabled, as for the Next Page
            // at page 3 and the Prev Page at page 1.
            frame->Router().Execute(step.press);
        }
        // Brings the enabled states up to date after a command that did not come from the toolbar,
        // before they are read below.
        frame->UpdateToolbar();
        // Printing tells which report pages the preview holds, and the visible rectangles tell how
        // many of them the user sees; both must agree with the step.
        QCOMPARE(PagesShown(view, pdf), step.shown);
        QCOMPARE(VisiblePages(view).size(), step.shown.size());
        // With two pages on screen the current page is the left one: {2, 3} gives 2.
        QCOMPARE(view->CurrentPage(), step.shown.first());
        QCOMPARE(Enabled(frame, ID_PREVIEW_NEXT), step.next);
        QCOMPARE(Enabled(frame, ID_PREVIEW_PREV), step.prev);
    }
}

void PreviewTest::pageButtonTextFollowsPagesAndZoom() {
    TestEnvironment env;
    auto app = StartApp();
    CMainFrame1* frame = OpenPreview(*app);
    CMyPreviewView* view = frame->PreviewView();
    // The page button names the mode it would switch to, so it reads "One Page" while two-page
    // mode is on. Zooming has three levels: it keeps that mode but shows a single page and
    // disables the button, and zooming out fully brings both pages back.
    const struct {
        int press;
        const char* text;
        bool pageButtonEnabled;
        int pagesOnScreen;
        bool zoomIn;
        bool zoomOut;
    } steps[] = {
        {ID_PREVIEW_NUMPAGE, "One Page", true, 2, true, false},
        {ID_PREVIEW_ZOOMIN, "One Page", false, 1, true, true},  // two were on screen before
        {ID_PREVIEW_ZOOMIN, "One Page", false, 1, false, true},
        {ID_PREVIEW_ZOOMOUT, "One Page", false, 1, true, true},
        {ID_PREVIEW_ZOOMOUT, "One Page", true, 2, true, false},
        {ID_PREVIEW_NUMPAGE, "Two Page", true, 1, true, false},
        {ID_PREVIEW_ZOOMIN, "Two Page", false, 1, true, true},
        {ID_PREVIEW_ZOOMOUT, "Two Page", true, 1, true, false},
    };
    for (const auto& step : steps) {
        // Pressing the real buttons works here because the step before has left the button of the
        // next step enabled.
        Press(frame, step.press);
        QCOMPARE(frame->ToolbarAction(ID_PREVIEW_NUMPAGE)->text(), QString::fromUtf8(step.text));
        QCOMPARE(Enabled(frame, ID_PREVIEW_NUMPAGE), step.pageButtonEnabled);
        QCOMPARE(view->PagesOnScreen(), step.pagesOnScreen);
        QCOMPARE(Enabled(frame, ID_PREVIEW_ZOOMIN), step.zoomIn);
        QCOMPARE(Enabled(frame, ID_PREVIEW_ZOOMOUT), step.zoomOut);
    }
    // Two whole pages side by side while zoomed out, one page while zoomed in.
    Press(frame, ID_PREVIEW_NUMPAGE);
    const QList<QRect> pages = VisiblePages(view);
    QCOMPARE(pages.size(), 2);
    // Equal top edges mean the pages stand side by side, not one above the other.
    QCOMPARE(pages[0].top(), pages[1].top());
    QVERIFY(pages[1].left() >= pages[0].right());  // their edges may share a pixel
    for (const QRect& page : pages) {
        QVERIFY(PreviewGraphics(view)->viewport()->rect().contains(page));
    }
    Press(frame, ID_PREVIEW_ZOOMIN);
    QCOMPARE(VisiblePages(view).size(), 1);
}

void PreviewTest::printWritesExactlyTheChosenPages_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("pages");
    // 0 and 0 is QPrinter's way of saying that no range was chosen, which must print the whole
    // report.
    QTest::newRow("whole range") << 0 << 0 << QList<int>{1, 2, 3};
    QTest::newRow("pages 2 to 3") << 2 << 3 << QList<int>{2, 3};
    QTest::newRow("page 1 only") << 1 << 1 << QList<int>{1};
}

void PreviewTest::printWritesExactlyTheChosenPages() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, pages);
    TestEnvironment env;
    const QString pdf = env.Path(QStringLiteral("report.pdf"));
    int minPage = 0;
    int maxPage = 0;
    // Stands in for the user at the print dialog: it notes the range on offer, sets the printer to
    // a PDF file with the chosen pages, and accepts with true. It holds locals by reference, so
    // they must live until printing is done.
    env.SetPrintAnswer([&](QPrinter& printer, int min, int max) {
        minPage = min;
        maxPage = max;
        PrintToPdf(printer, pdf, first, last);
        return true;
    });
    auto app = StartApp();
    FillReportData(app->Session());
    QPointer<CMainFrame1> frame = OpenPreview(*app);
    Press(frame, ID_PREVIEW_PRINT);
    QCOMPARE(env.PrintDialogCount(), 1);
    QCOMPARE(minPage, 1);
    QCOMPARE(maxPage, 3);
    QVERIFY(env.TakeMessages().isEmpty());
    // The preview closes after printing.
    QVERIFY(app->MainFrame()->isVisible());
    DeleteClosedWindows();
    QVERIFY(frame.isNull());

    const QStringList texts = PdfPageTexts(pdf);
    // QCOMPARE leaves the test on a mismatch, so the loop below can index both lists with `i`.
    QCOMPARE(texts.size(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        // The position in the file and the report's page number differ: for pages 2 to 3, texts[0]
        // must carry the marks of page 2, which also shows that the titles keep the report's
        // numbering.
        const PageMarks marks = MarksOfPage(pages[i]);
        for (const QString& text : marks.present) {
            QVERIFY2(texts[i].contains(text),
                     qPrintable(QStringLiteral("page %1 lacks %2").arg(pages[i]).arg(text)));
        }
        for (const QString& text : marks.absent) {
            QVERIFY2(!texts[i].contains(text),
                     qPrintable(QStringLiteral("page %1 holds %2").arg(pages[i]).arg(text)));
        }
    }
}

void PreviewTest::cancelledPrintPrintsNothingAndCloses() {
    TestEnvironment env;
    const QString pdf = env.Path(QStringLiteral("cancelled.pdf"));
    // The printer is given an output file before the dialog is cancelled, so a print that went
    // ahead despite the false answer would leave a file to find.
    env.SetPrintAnswer([&](QPrinter& printer, int, int) {
        PrintToPdf(printer, pdf);
        return false;
    });
    auto app = StartApp();
    QPointer<CMainFrame1> frame = OpenPreview(*app);
    Press(frame, ID_PREVIEW_PRINT);
    QCOMPARE(env.PrintDialogCount(), 1);
    QVERIFY(!QFileInfo::exists(pdf));
    // Nothing may go to the default printer either, which would happen if cancelling fell back to
    // it.
    QVERIFY(!QFileInfo::exists(env.Path(QStringLiteral("default-printer.pdf"))));
    QVERIFY(env.TakeMessages().isEmpty());
    QCOMPARE(MainWindow(), app->MainFrame());
    QVERIFY(app->MainFrame()->isVisible());
    DeleteClosedWindows();
    QVERIFY(frame.isNull());
}

void PreviewTest::previewThatCannotStartSaysSoAndCloses() {
    TestEnvironment env;
    auto app = StartApp();
    // With no printer to be had the preview cannot start. The command must then tell the user once
    // and leave the main frame visible and in its role, with no half-built frame behind.
    PrintDialogService::SetPrinterSource([] { return nullptr; });
    QPointer<CMainFrame1> frame = OpenPreview(*app);
    const QList<MessageRequest> messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, QStringLiteral("Command failed."));
    QCOMPARE(messages[0].buttons, MessageButtons::Ok);
    QVERIFY(app->MainFrame()->isVisible());
    QCOMPARE(MainWindow(), app->MainFrame());
    DeleteClosedWindows();
    QVERIFY(frame.isNull());
    QCOMPARE(OpenPreviewFrames(), 0);
}

void PreviewTest::secondPreviewBringsTheOpenOneToTheFront() {
    TestEnvironment env;
    auto app = StartApp();
    CMainFrame1* first = OpenPreview(*app);
    QWidget other;
    other.show();
    other.activateWindow();
    // The other window has to be active first; otherwise the check that the preview comes to the
    // front would pass without anything having happened. Activation is asynchronous, hence the
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    CMainFrame1* second = OpenPreview(*app);
    QCOMPARE(second, first);
    QCOMPARE(OpenPreviewFrames(), 1);
    QVERIFY(QTest::qWaitForWindowActive(first));
    // Once closed, the next "PrintPreview" opens a new frame.
    Press(first, ID_PREVIEW_CLOSE);
    CMainFrame1* third = OpenPreview(*app);
    // The closed frame is not deleted yet, so the new one cannot have been given its address and
    // the comparison of pointers means something. After the deferred deletion a single frame is
    // left.
    QVERIFY(third != first && third->IsPreviewing());
    DeleteClosedWindows();
    QCOMPARE(OpenPreviewFrames(), 1);
}

void PreviewTest::printCommandPrintsTheReport() {
    TestEnvironment env;
    const QString pdf = env.Path(QStringLiteral("ctrl-p.pdf"));
    env.SetPrintAnswer([&](QPrinter& printer, int, int) {
        PrintToPdf(printer, pdf, 3, 3);
        return true;
    });
    auto app = StartApp();
    FillReportData(app->Session());
    // Enabled states are refreshed on request, so this has to come before they are read.
    app->MainFrame()->UpdateAllActions();
    for (QAction* action : app->MainFrame()->ActionsOf(ID_FILE_PRINT)) {
        QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
        QVERIFY(action->isEnabled());
    }
    // Prints straight from the main frame, without a preview. The answer above chose pages 3 to 3,
    // so the file holds one page, still titled "Page 3 of 3" and ending with row 100.
    QVERIFY(app->Router().Execute(ID_FILE_PRINT));
    const QStringList texts = PdfPageTexts(pdf);
    QCOMPARE(texts.size(), 1);
    QVERIFY(texts[0].contains(QStringLiteral("Page 3 of 3")));
    QVERIFY(texts[0].contains(QStringLiteral("r100f5")));
}

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
