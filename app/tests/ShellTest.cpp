// The application shell: caption, menus, toolbar, accelerators, routing and settings.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include "TestSupport.h"
#include "app/AboutBox.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CVeltaDoc.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/HelpFile.h"
#include "app/KeyboardIndicators.h"
#include "app/RecentFileList.h"
#include "app/sheet/DialogUnits.h"
#include "app/sheet/Download.h"
#include "app/sheet/TFColorListCtrl.h"

namespace {

// What the status bar's message pane shows: a message, or else its idle text.
QString MessagePaneText(const QStatusBar& bar) {
    // QStatusBar hides its ordinary widgets while a temporary message is up, so the message is
    // asked for first; a label can be what the user sees only when there is none.
    if (!bar.currentMessage().isEmpty()) return bar.currentMessage();
    // A lit keyboard indicator is a visible label of the same bar, so its text must not be taken
    // for the idle text.
    const QStringList indicators = {"CAP", "NUM", "SCRL"};
    for (const QLabel* label : bar.findChildren<QLabel*>()) {
        if (label->isVisible() && !indicators.contains(label->text())) return label->text();
    }
    return {};
}

}  // namespace

// Qt Test runs each private slot as one test. Every test declares its TestEnvironment first: the
// settings paths and dialog answers must be in place before StartApp, and since locals are
// destroyed in reverse order, the application goes away before the environment its dialogs report
// to.
class ShellTest : public QObject {
    Q_OBJECT

  private slots:
    void captionAfterStart();
    void menusHoldTheirCommands();
    void toolbarHoldsItsCommands();
    void acceleratorsAndDisabledEditCommands();
    void acceleratorsWorkFromASheet();
    void readyReturnsWhenAMenuCloses();
    void contextMenuShowsDisabledEditCommands();
    void newDocumentRestoresTitle();
    void applicationLookIsStored();
    void eachLookIsDistinctAndMarked();
    void lookOutsideTheMenuTakesOffice2007InItsCurrentColour();
    void statusBarIndicatorsFollowTheKeyboard();
    void windowStateAndRecentFilesPersist();
    void aboutBoxClosesWithOk();
    void helpOpensTheFileBesideTheProgram();
    void helpWithoutFileOrViewerSaysWhichFile();
};

void ShellTest::captionAfterStart() {
    TestEnvironment env;
    auto app = StartApp();
    // The caption joins the document's title and the application's name with " - ". Checking the
    // title alone as well tells which half is wrong when the caption fails.
    QCOMPARE(app->MainFrame()->windowTitle(), QStringLiteral("TQ - Vornelix"));
    QCOMPARE(app->Document()->GetTitle(), QStringLiteral("TQ"));
}

void ShellTest::menusHoldTheirCommands() {
    TestEnvironment env;
    auto app = StartApp();
    using Item = QPair<int, QString>;
    // The menu titles include their mnemonic ampersands because the lookup is by full title, so
    // moving a mnemonic also fails the test.
    const struct {
        const char* menu;
        QList<Item> items;
    } menus[] = {
        {"&File",
         {{ID_FILE_OPEN, "Open"},
          {ID_FILE_SAVE_AS, "Save As..."},
          {ID_SAVE_AS_EXCEL, "Save As Excel"},
          {ID_DOWNLOAD_FROM_GAUGE, "Download from Gauge"},
          {ID_FILE_PRINT_PREVIEW, "PrintPreview"},
          {ID_APP_EXIT, "Exit"}}},
        {"&Application Look",
         {{205, "Windows &2000"},
          {206, "Office &XP"},
          {207, "&Windows XP"},
          {208, "Office 200&3"},
          {209, "Visual Studio 200&5"},
          {210, "Visual Studio 200&8"}}},
        {"Office 200&7",
         {{215, "&Blue Style"},
          {216, "B&lack Style"},
          {217, "&Silver Style"},
          {218, "&Aqua Style"}}},
        {"&Archive",
         {{ID_ARCHIVE_ADD_SHEET, "&Add Sheet to Archive..."},
          {ID_ARCHIVE_HISTORY, "&History..."},
          {ID_ARCHIVE_LOCATIONS, "&Locations..."},
          {ID_ARCHIVE_RATES, "&Rates..."},
          {ID_ARCHIVE_SETTINGS, "Archive &Settings..."}}},
        {"&Help", {{ID_HELP_FILE, "Help"}, {ID_APP_ABOUT, "About..."}}},
    };
    for (const auto& expected : menus) {
        QMenu* menu = app->MainFrame()->MenuOfTitle(QString::fromUtf8(expected.menu));
        // QVERIFY2 leaves the test function when it fails, so the loop below never runs on a null
        // menu; the title given as the message tells which row was missing.
        QVERIFY2(menu != nullptr, expected.menu);
        QList<Item> items;
        for (QAction* action : menu->actions()) {
            // Actions without data, such as separators, are passed over. The compare therefore
            // pins ids, texts and their order, but not how the items are grouped.
            if (action->data().isValid()) items.append({action->data().toInt(), action->text()});
        }
        QCOMPARE(items, expected.items);
    }
    // The ComPort items show their slots' names (tested with the ports); their ids and order:
    QList<int> comPortIds;
    // Nothing is filtered here: an action without an id would read as 0 and fail the compare.
    for (QAction* action : app->MainFrame()->MenuOfTitle(QStringLiteral("ComPort"))->actions()) {
        comPortIds.append(action->data().toInt());
    }
    QCOMPARE(comPortIds,
             (QList<int>{ID_COMPORT_POS1, ID_COMPORT_POS2, ID_COMPORT_POS3, ID_COMPORT_POS4}));
    QMenu* setting = app->MainFrame()->MenuOfTitle(QStringLiteral("&Setting"));
    QCOMPARE(setting->actions().at(0)->text(), QStringLiteral("ComPort"));
    QCOMPARE(setting->actions().at(1)->text(), QStringLiteral("Port Devices..."));
    const QStringList bar = {"&File", "&Setting", "&View", "&Archive", "&Help"};
    QStringList titles;
    // The menu bar's actions come in display order, so this pins the order of the top-level menus
    // as well as their titles.
    for (QAction* action : app->MainFrame()->menuBar()->actions()) titles << action->text();
    QCOMPARE(titles, bar);
}

void ShellTest::toolbarHoldsItsCommands() {
    TestEnvironment env;
    auto app = StartApp();
    auto* toolbar = app->MainFrame()->findChild<QToolBar*>();
    QVERIFY(toolbar != nullptr);
    QList<int> ids;
    // A separator or an action without an id would come out as 0, so the list has to be exactly
    // these commands in this order.
    for (QAction* action : toolbar->actions()) ids.append(action->data().toInt());
    QCOMPARE(ids, (QList<int>{ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_DOWNLOAD_FROM_GAUGE,
                              ID_FILE_PRINT_PREVIEW, ID_HELP_FILE}));
}

void ShellTest::acceleratorsAndDisabledEditCommands() {
    TestEnvironment env;
    auto app = StartApp();
    // The enabled states are read straight from the actions below, so they are brought up to date
    // first; no menu is opened here that could do it.
    app->MainFrame()->UpdateAllActions();
    // The key lists are compared whole and in order, so a second key such as Alt+Backspace for
    // undo must follow the primary one.
    const struct {
        int id;
        QList<QKeySequence> keys;
        bool enabled;
    } accelerators[] = {
        {ID_FILE_NEW, {QKeySequence(QStringLiteral("Ctrl+N"))}, true},
        {ID_FILE_OPEN, {QKeySequence(QStringLiteral("Ctrl+O"))}, true},
        {ID_FILE_SAVE, {QKeySequence(QStringLiteral("Ctrl+S"))}, true},
        {ID_FILE_PRINT, {QKeySequence(QStringLiteral("Ctrl+P"))}, true},
        {ID_EDIT_UNDO,
         {QKeySequence(QStringLiteral("Ctrl+Z")), QKeySequence(QStringLiteral("Alt+Backspace"))},
         false},
        {ID_EDIT_CUT,
         {QKeySequence(QStringLiteral("Ctrl+X")), QKeySequence(QStringLiteral("Shift+Del"))},
         false},
        {ID_EDIT_COPY,
         {QKeySequence(QStringLiteral("Ctrl+C")), QKeySequence(QStringLiteral("Ctrl+Ins"))},
         false},
        {ID_EDIT_PASTE,
         {QKeySequence(QStringLiteral("Ctrl+V")), QKeySequence(QStringLiteral("Shift+Ins"))},
         false},
        {ID_NEXT_PANE, {QKeySequence(QStringLiteral("F6"))}, false},
        {ID_PREV_PANE, {QKeySequence(QStringLiteral("Shift+F6"))}, false},
    };
    for (const auto& accelerator : accelerators) {
        const auto& actions = app->MainFrame()->ActionsOf(accelerator.id);
        QVERIFY2(!actions.empty(), qPrintable(QString::number(accelerator.id)));
        bool bound = false;
        // One command can have several actions. It is enough that one of them carries the keys,
        // but all of them must show the expected enabled state.
        for (QAction* action : actions) {
            if (action->shortcuts() == accelerator.keys) bound = true;
            QCOMPARE(action->isEnabled(), accelerator.enabled);
        }
        QVERIFY2(bound, qPrintable(QString::number(accelerator.id)));
        // Execute must return true for an enabled command and false for a disabled one. The
        // enabled rows really run; no answers are queued, so a file or print dialog they open is
        // answered as cancelled and the loop does not wait for a person.
        QCOMPARE(app->Router().Execute(accelerator.id), accelerator.enabled);
    }
}

// A sheet is a window of its own; with its list focused, Ctrl+O opens and Ctrl+S saves.
void ShellTest::acceleratorsWorkFromASheet() {
    TestEnvironment env;
    auto app = StartApp();
    auto* sheet = new Download(app->Document(), app->MainFrame());
    sheet->show();
    sheet->activateWindow();
    // Activation arrives through the event loop, and window shortcuts are matched against the
    // active window, so the keys are sent only once the sheet has become active.
    QTRY_VERIFY(sheet->isActiveWindow());
    sheet->List()->setFocus();
    QTest::keyClick(sheet->List(), Qt::Key_O, Qt::ControlModifier);
    // The request is recorded even though the dialog is then cancelled for want of an answer.
    // Counting 1 here and 2 after Ctrl+S shows that each key reached its command exactly once.
    QCOMPARE(env.FileRequests().size(), 1);
    QCOMPARE(env.FileRequests().back().kind, FileDialogRequest::Kind::Open);
    QTest::keyClick(sheet->List(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(env.FileRequests().size(), 2);
    QCOMPARE(env.FileRequests().back().kind, FileDialogRequest::Kind::Save);
}

// Opening a menu shows its items' tips in the message pane; once it closes, "Ready" is back.
void ShellTest::readyReturnsWhenAMenuCloses() {
    TestEnvironment env;
    auto app = StartApp();
    CMainFrame* frame = app->MainFrame();
    // Alt+F opens the menu only through an active window, so the test waits for activation before
    // it sends keys.
    QVERIFY(QTest::qWaitForWindowActive(frame));
    QCOMPARE(MessagePaneText(*frame->statusBar()), QStringLiteral("Ready"));
    QMenu* file = frame->MenuOfTitle(QStringLiteral("&File"));
    // The test sets the tip itself, so the text to expect does not depend on what the program
    // assigns to this item.
    file->actions()[1]->setStatusTip(QStringLiteral("Saves the sheet under a new name"));
    QTest::keyClick(frame, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    // Hovering makes the menu item active, which sends its status tip to the bar; the pane is then
    // polled because the event may take a moment to arrive.
    QTest::mouseMove(file, file->actionGeometry(file->actions()[1]).center());
    QTRY_COMPARE(MessagePaneText(*frame->statusBar()),
                 QStringLiteral("Saves the sheet under a new name"));
    QTest::keyClick(file, Qt::Key_Escape);
    QTRY_VERIFY(!file->isVisible());
    // This is a plain compare, not a retried one: "Ready" has to be back by the time the menu is
    // hidden.
    QCOMPARE(MessagePaneText(*frame->statusBar()), QStringLiteral("Ready"));
}

void ShellTest::contextMenuShowsDisabledEditCommands() {
    TestEnvironment env;
    auto app = StartApp();
    CVeltaView* view = app->MainFrame()->View();
    const QPoint point(10, 10);
    // The right button shows the menu when it is released, not when it is pressed.
    QContextMenuEvent press(QContextMenuEvent::Mouse, point, view->mapToGlobal(point));
    QApplication::sendEvent(view, &press);
    // No menu may exist after the press-side event; the release sent next is what creates it.
    QVERIFY(view->ContextMenu() == nullptr);
    QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, point);
    QMenu* menu = view->ContextMenu();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->title(), QStringLiteral("Edit"));
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts.append(action->text());
        QVERIFY(!action->isEnabled());
    }
    // In a menu text, the part after the tab is drawn in the shortcut column, so the key hints are
    // pinned together with the names.
    QCOMPARE(texts, (QStringList{QStringLiteral("Cu&t\tCtrl+X"), QStringLiteral("&Copy\tCtrl+C"),
                                 QStringLiteral("&Paste\tCtrl+V")}));
    // The context-menu key shows a new menu in place of the first.
    const QPointer<QMenu> first = menu;
    QContextMenuEvent key(QContextMenuEvent::Keyboard, point, view->mapToGlobal(point));
    QApplication::sendEvent(view, &key);
    // A QPointer turns null when its object is deleted, so this proves that the first menu was
    // destroyed and not merely hidden. The plain pointer taken earlier must not be used from here
    // on.
    QVERIFY(first.isNull());
    QVERIFY(view->ContextMenu() != nullptr && view->ContextMenu()->isVisible());
}

void ShellTest::newDocumentRestoresTitle() {
    TestEnvironment env;
    auto app = StartApp();
    app->Document()->SetTitle(QStringLiteral("readings.txt"));
    QCOMPARE(app->MainFrame()->windowTitle(), QStringLiteral("readings.txt - Vornelix"));
    // The new document drops the file name set above, and the caption must follow without any
    // further call.
    QVERIFY(app->Router().Execute(ID_FILE_NEW));
    QCOMPARE(app->MainFrame()->windowTitle(), QStringLiteral("TQ - Vornelix"));
    // Exit closes the window, but the application object is still held by this test, so the frame
    // can be asked whether it is visible.
    QVERIFY(app->Router().Execute(ID_APP_EXIT));
    QVERIFY(!app->MainFrame()->isVisible());
}

void ShellTest::applicationLookIsStored() {
    TestEnvironment env;
    {
        // The inner scope destroys the first application before the second one starts, so the look
        // found after the restart can only have come from the settings.
        auto app = StartApp();
        QCOMPARE(app->LookId(), kDefaultLookId);
        // The checked state is optional. The fallback is chosen so that an unset value fails:
        // false where a mark is expected, and true in the negated check further down.
        QVERIFY(app->Router().Update(210).checked.value_or(false));
        const QColor plain = QApplication::palette().color(QPalette::Window);
        QVERIFY(app->Router().Execute(216));
        QVERIFY(!app->Router().Update(210).checked.value_or(true));
        // Lightness runs from 0 to 255, so 128 splits dark from light: look 216 must fall below
        // it, while the default look measured before must not.
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
        QVERIFY(plain.lightness() >= 128);
    }
    auto restarted = StartApp();
    QCOMPARE(restarted->LookId(), 216);
    QVERIFY(restarted->Router().Update(216).checked.value_or(false));
    QCOMPARE(QSettings().value(QStringLiteral("ApplicationLook")).toInt(), 216);
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
    // Going back to a light look shows that the dark palette is undone and not just left in place;
    // the palette belongs to the whole process.
    QVERIFY(restarted->Router().Execute(205));
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() >= 128);
}

namespace {

// The looks that have a menu item. Ids 211 to 214 and 219 are missing because they can be executed
// but have no item to mark.
const QList<int> kMenuLookIds = {205, 206, 207, 208, 209, 210, 215, 216, 217, 218};

// The look as a person sees it: the style and the window colour.
QString CurrentLook() {
    // Two looks count as the same only when both parts match. For look 205 the text starts with
    // "windows", followed by the colour as #rrggbb.
    return QApplication::style()->name().toLower() + QLatin1Char(' ') +
           QApplication::palette().color(QPalette::Window).name();
}

// Collects an id once for each of its checked actions, so a look marked twice would show up twice
// and fail a compare with a single id.
QList<int> MarkedLookItems(CMainFrame& frame) {
    frame.UpdateAllActions();
    QList<int> marked;
    for (const int id : kMenuLookIds) {
        for (QAction* action : frame.ActionsOf(id)) {
            if (action->isChecked()) marked.append(id);
        }
    }
    return marked;
}

}  // namespace

void ShellTest::eachLookIsDistinctAndMarked() {
    TestEnvironment env;
    auto app = StartApp();
    QCOMPARE(MarkedLookItems(*app->MainFrame()), QList<int>{kDefaultLookId});
    QMap<QString, int> looks;
    // Look 219 is added because it must be accepted, stored and distinct like the others, yet
    // leave no menu item marked.
    for (const int id : kMenuLookIds + QList<int>{219}) {
        QVERIFY(app->Router().Execute(id));
        QCOMPARE(app->LookId(), id);
        QCOMPARE(QSettings().value(QStringLiteral("ApplicationLook")).toInt(), id);
        QCOMPARE(MarkedLookItems(*app->MainFrame()),
                 kMenuLookIds.contains(id) ? QList<int>{id} : QList<int>{});
        QVERIFY2(!looks.contains(CurrentLook()),
                 qPrintable(QStringLiteral("%1 looks like %2").arg(id).arg(looks[CurrentLook()])));
        // Remembers which id produced this look, so a later id with the same style and colour is
        // caught and can name its twin. The 11 ids must give 11 different texts.
        looks[CurrentLook()] = id;
        // Disabled commands stay told apart from enabled ones.
        const QPalette palette = QApplication::palette();
        QVERIFY(palette.color(QPalette::Disabled, QPalette::ButtonText) !=
                palette.color(QPalette::Active, QPalette::ButtonText));
        // The main window shows the new look at once.
        QCOMPARE(app->MainFrame()->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Window));
    }
    QVERIFY(app->Router().Execute(205));
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    QVERIFY(app->Router().Execute(216));
    QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
    // A dark window needs light text, so the text colour is checked against the same midpoint from
    // the other side.
    QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() > 128);
    QVERIFY(app->MainFrame()->SmartDocking());
}

void ShellTest::lookOutsideTheMenuTakesOffice2007InItsCurrentColour() {
    TestEnvironment env;
    // The value is written after the environment has redirected the settings and before the
    // application reads them. 300 matches no menu item, yet it must be kept as the look id and not
    // replaced by the default.
    QSettings().setValue(QStringLiteral("ApplicationLook"), 300);
    auto app = StartApp();
    QCOMPARE(app->LookId(), 300);
    QCOMPARE(MarkedLookItems(*app->MainFrame()), QList<int>{});
    const QString atStart = CurrentLook();
    QVERIFY(app->Router().Execute(215));
    QCOMPARE(CurrentLook(), atStart);  // blue until another Office 2007 colour is chosen
    QVERIFY(app->Router().Execute(217));
    const QString silver = CurrentLook();
    // These ids have no colour of their own and take the last one chosen. At the start 300 looked
    // like 215; after 217 is executed, 211 to 214 must all look like 217.
    for (const int id : {211, 212, 213, 214}) {
        QVERIFY(app->Router().Execute(id));
        QCOMPARE(CurrentLook(), silver);
        QCOMPARE(MarkedLookItems(*app->MainFrame()), QList<int>{});
    }
}

void ShellTest::statusBarIndicatorsFollowTheKeyboard() {
    TestEnvironment env;
    KeyboardIndicatorState state;
    // The source holds a reference to the local state, so changing the variable is enough to
    // simulate a key, and the source has to be reset before the variable goes out of scope.
    SetKeyboardIndicatorSource([&state] { return state; });
    auto app = StartApp();
    const auto texts = [&app] {
        // The labels change only on an update, so the helper forces one before it reads them;
        // otherwise the compares would see the previous state.
        app->MainFrame()->UpdateIndicators();
        QStringList shown;
        for (QLabel* label : app->MainFrame()->Indicators()) shown << label->text();
        return shown;
    };
    QCOMPARE(texts(), (QStringList{"", "", ""}));  // the platform tells nothing
    // The fields are in label order: the first lights CAP, the second NUM and the third SCRL.
    state = {true, false, false};
    QCOMPARE(texts(), (QStringList{"CAP", "", ""}));
    state = {false, true, true};
    QCOMPARE(texts(), (QStringList{"", "NUM", "SCRL"}));
    // The panes keep a width even while their text is empty, so the bar does not shift when a key
    // is toggled.
    for (QLabel* label : app->MainFrame()->Indicators()) QVERIFY(label->minimumWidth() > 0);
    SetKeyboardIndicatorSource({});
}

void ShellTest::windowStateAndRecentFilesPersist() {
    TestEnvironment env;
    {
        auto app = StartApp();
        app->MainFrame()->resize(700, 480);
        RecentFileList recent;
        // Six additions leave four entries, newest first. After "e.txt" the list is e, d, c, b,
        // with a dropped; adding "b.txt" again moves it to the front instead of repeating it,
        // which gives b, e, d, c.
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "b.txt"}) {
            recent.Add(env.Path(QString::fromLatin1(name)));
        }
        app->MainFrame()->close();
    }
    auto restarted = StartApp();
    QCOMPARE(restarted->MainFrame()->size(), QSize(700, 480));
    QCOMPARE(restarted->RecentFiles().Files(), (QStringList{env.Path("b.txt"), env.Path("e.txt"),
                                                            env.Path("d.txt"), env.Path("c.txt")}));
}

void ShellTest::aboutBoxClosesWithOk() {
    TestEnvironment env;
    auto app = StartApp();
    CAboutDlg about(app->MainFrame());
    // open() returns at once with the dialog shown, whereas exec() would block the test until
    // someone closed it.
    about.open();
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.font().pointSize(), 8);
    // Laid out from the template's dialog units with the dialog font's base units.
    const DialogUnits units(about.font());
    QCOMPARE(about.size(), units.ToPixels(0, 0, 146, 121).size());
    QMap<QString, QRect> labels;
    // The labels are keyed by text, so the count of 3 stands for three different texts. A missing
    // one yields a null rectangle below and fails its compare instead of crashing.
    for (QLabel* label : about.findChildren<QLabel*>()) labels[label->text()] = label->geometry();
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels.value(QStringLiteral("Version: 2.0")), units.ToPixels(45, 22, 46, 11));
    const QString notice = QStringLiteral("Copyright (C) 2026 Velta");
    QCOMPARE(labels.value(notice), units.ToPixels(35, 40, 95, 8));
    QCOMPARE(labels.value(QStringLiteral("https://velta.example.org")),
             units.ToPixels(25, 59, 107, 11));
    auto* ok = about.findChild<QPushButton*>();
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), units.ToPixels(44, 80, 50, 14));
    ok->click();
    QVERIFY(!about.isVisible());
    // The dialog lives on the stack and so outlasts its closing, which lets the result be read
    // after the click.
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void ShellTest::helpOpensTheFileBesideTheProgram() {
    TestEnvironment env;
    QList<QUrl> opened;
    SetDocumentOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    auto app = StartApp();
    // The program's path goes to the debug output first.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QCoreApplication::applicationFilePath()));
    QVERIFY(app->Router().Execute(ID_HELP_FILE));
    const QString expected =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Help for LOXAN.chm"));
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
    QVERIFY(QFileInfo(expected).size() > 0);  // compiled with the build
    // A successful open must stay silent; message boxes are for the failure cases in the next
    // test.
    QVERIFY(env.TakeMessages().isEmpty());
    SetDocumentOpener({});
}

void ShellTest::helpWithoutFileOrViewerSaysWhichFile() {
    TestEnvironment env;
    bool viewerAvailable = false;
    int openCalls = 0;
    SetDocumentOpener([&](const QUrl&) {
        ++openCalls;
        return viewerAvailable;
    });
    // ShowHelpFile is called directly with a program path in a temporary folder, without starting
    // the application, so that the test decides whether a help file lies beside the program.
    const QString folder = env.Path(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/Velta");
    const QString helpFile = folder + QStringLiteral("/Help for LOXAN.chm");

    QTest::ignoreMessage(QtDebugMsg, qPrintable(program));
    ShowHelpFile(program, nullptr);
    QList<MessageRequest> messages = env.TakeMessages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.contains(QStringLiteral("\"%1\" was not found").arg(helpFile)));
    // The file is looked for before the opener is asked, so a missing file must not reach the
    // opener at all.
    QCOMPARE(openCalls, 0);

    QFile file(helpFile);
    // An empty file is enough, because this step only needs it to exist. The opener now gets its
    // one call and returns false, which leads to the other message.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTest::ignoreMessage(QtDebugMsg, qPrintable(program));
    ShowHelpFile(program, nullptr);
    messages = env.TakeMessages();
    // TakeMessages emptied the list after the first call, so this counts only the message of the
    // second.
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].text.contains(helpFile));
    QVERIFY(messages[0].text.contains(QStringLiteral("no program to show it")));
    QCOMPARE(openCalls, 1);
    SetDocumentOpener({});
}

// Creates the QApplication and runs the slots. The .moc include after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ShellTest)
#include "ShellTest.moc"
