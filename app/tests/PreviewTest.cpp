// The print preview frame and printing: title, frame flags, the main-window role, the toolbar's
// page and zoom buttons, printing to a PDF file with a page range, Cancel, a preview that cannot
// start, and a second "PrintPreview" while one is open.
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QToolBar>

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

CMainFrame1* OpenPreview(CVeltaApp& app) {
    app.Router().Execute(ID_FILE_PRINT_PREVIEW);
    return app.MainFrame()->View()->m_pPreview;
}

void Press(CMainFrame1* frame, int id) { frame->ToolbarAction(id)->trigger(); }

bool Enabled(CMainFrame1* frame, int id) { return frame->ToolbarAction(id)->isEnabled(); }

void DeleteClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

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

// The texts by which page 1, 2 or 3 of the report is known, and texts of the other pages.
struct PageMarks {
    QStringList present;
    QStringList absent;
};

PageMarks MarksOfPage(int page) {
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
    void printWritesExactlyTheChosenPages_data();
    void printWritesExactlyTheChosenPages();
    void cancelledPrintPrintsNothingAndCloses();
    void previewThatCannotStartSaysSoAndCloses();
    void secondPreviewBringsTheOpenOneToTheFront();
    void printCommandPrintsTheReport();
};

void PreviewTest::titleFollowsOpenerText() {
    TestEnvironment env;
    const struct {
        const char* openerText;
        const char* title;
    } cases[] = {{"", " (Print)"}, {"Readings", "Readings(PrintPreview)"}};
    for (const auto& item : cases) {
        QWidget opener;
        opener.setWindowTitle(QString::fromUtf8(item.openerText));
        opener.show();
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
    for (QAction* action : frame->PreviewToolbar()->actions()) texts << action->text();
    QCOMPARE(texts, (QStringList{"Print", "&Next Page", "&Prev Page", "Two Page", "Zoom In",
                                 "Zoom &Out", "Close"}));

    Press(frame, ID_PREVIEW_CLOSE);
    QCOMPARE(MainWindow(), mainFrame);
    QVERIFY(mainFrame->isVisible());
    DeleteClosedWindows();
    QVERIFY(frame.isNull());
}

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
    auto app = StartApp();
    CMainFrame1* frame = OpenPreview(*app);
    CMyPreviewView* view = frame->PreviewView();
    QTRY_COMPARE(view->PreviewWidget()->pageCount(), 3);
    QCOMPARE(view->CurrentPage(), 1);
    QVERIFY(!Enabled(frame, ID_PREVIEW_PREV));
    const struct {
        int press;
        int page;
        bool next;
        bool prev;
    } steps[] = {
        {ID_PREVIEW_NEXT, 2, true, true},
        {ID_PREVIEW_NEXT, 3, false, true},
        {ID_PREVIEW_NEXT, 3, false, true},  // a Next Page past the last page changes nothing
        {ID_PREVIEW_PREV, 2, true, true},
        {ID_PREVIEW_PREV, 1, true, false},
        {ID_PREVIEW_PREV, 1, true, false},
        {ID_PREVIEW_NUMPAGE, 1, true, false},  // pages 1 and 2 on screen
        {ID_PREVIEW_NEXT, 2, false, true},     // pages 2 and 3: the last is on screen
    };
    for (const auto& step : steps) {
        frame->Router().Execute(step.press);
        frame->UpdateToolbar();
        QCOMPARE(view->CurrentPage(), step.page);
        QCOMPARE(view->PreviewWidget()->currentPage(), step.page);
        QCOMPARE(Enabled(frame, ID_PREVIEW_NEXT), step.next);
        QCOMPARE(Enabled(frame, ID_PREVIEW_PREV), step.prev);
    }
}

void PreviewTest::pageButtonTextFollowsPagesAndZoom() {
    TestEnvironment env;
    auto app = StartApp();
    CMainFrame1* frame = OpenPreview(*app);
    CMyPreviewView* view = frame->PreviewView();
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
        Press(frame, step.press);
        QCOMPARE(frame->ToolbarAction(ID_PREVIEW_NUMPAGE)->text(), QString::fromUtf8(step.text));
        QCOMPARE(Enabled(frame, ID_PREVIEW_NUMPAGE), step.pageButtonEnabled);
        QCOMPARE(view->PagesOnScreen(), step.pagesOnScreen);
        QCOMPARE(Enabled(frame, ID_PREVIEW_ZOOMIN), step.zoomIn);
        QCOMPARE(Enabled(frame, ID_PREVIEW_ZOOMOUT), step.zoomOut);
    }
    // Two pages side by side while zoomed out, one page while zoomed in.
    Press(frame, ID_PREVIEW_NUMPAGE);
    QCOMPARE(view->PreviewWidget()->viewMode(), QPrintPreviewWidget::FacingPagesView);
    Press(frame, ID_PREVIEW_ZOOMIN);
    QCOMPARE(view->PreviewWidget()->viewMode(), QPrintPreviewWidget::SinglePageView);
}

void PreviewTest::printWritesExactlyTheChosenPages_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("pages");
    QTest::newRow("whole range") << 0 << 0 << QList<int>{1, 2, 3};
    QTest::newRow("pages 2 to 3") << 2 << 3 << QList<int>{2, 3};
    QTest::newRow("page 1 only") << 1 << 1 << QList<int>{1};
}

void PreviewTest::printWritesExactlyTheChosenPages() {
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, pages);
    TestEnvironment env;
    FillReportData();
    const QString pdf = env.Path(QStringLiteral("report.pdf"));
    int minPage = 0;
    int maxPage = 0;
    env.SetPrintAnswer([&](QPrinter& printer, int min, int max) {
        minPage = min;
        maxPage = max;
        PrintToPdf(printer, pdf, first, last);
        return true;
    });
    auto app = StartApp();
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
    QCOMPARE(texts.size(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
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
    env.SetPrintAnswer([&](QPrinter& printer, int, int) {
        PrintToPdf(printer, pdf);
        return false;
    });
    auto app = StartApp();
    QPointer<CMainFrame1> frame = OpenPreview(*app);
    Press(frame, ID_PREVIEW_PRINT);
    QCOMPARE(env.PrintDialogCount(), 1);
    QVERIFY(!QFileInfo::exists(pdf));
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
    QVERIFY(QTest::qWaitForWindowActive(&other));
    CMainFrame1* second = OpenPreview(*app);
    QCOMPARE(second, first);
    QCOMPARE(OpenPreviewFrames(), 1);
    QVERIFY(QTest::qWaitForWindowActive(first));
    // Once closed, the next "PrintPreview" opens a new frame.
    Press(first, ID_PREVIEW_CLOSE);
    CMainFrame1* third = OpenPreview(*app);
    QVERIFY(third != first && third->IsPreviewing());
    DeleteClosedWindows();
    QCOMPARE(OpenPreviewFrames(), 1);
}

void PreviewTest::printCommandPrintsTheReport() {
    TestEnvironment env;
    FillReportData();
    const QString pdf = env.Path(QStringLiteral("ctrl-p.pdf"));
    env.SetPrintAnswer([&](QPrinter& printer, int, int) {
        PrintToPdf(printer, pdf, 3, 3);
        return true;
    });
    auto app = StartApp();
    app->MainFrame()->UpdateAllActions();
    for (QAction* action : app->MainFrame()->ActionsOf(ID_FILE_PRINT)) {
        QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
        QVERIFY(action->isEnabled());
    }
    QVERIFY(app->Router().Execute(ID_FILE_PRINT));
    const QStringList texts = PdfPageTexts(pdf);
    QCOMPARE(texts.size(), 1);
    QVERIFY(texts[0].contains(QStringLiteral("Page 3 of 3")));
    QVERIFY(texts[0].contains(QStringLiteral("r100f5")));
}

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
