// Toolbar customisation: the modeless dialog with the menus' commands by category, buttons added
// to and removed from the main toolbar, user toolbars with their "Customize..." button, and the
// layout kept across a restart.
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "TestSupport.h"
#include "app/CMainFrame.h"
#include "app/CVeltaApp.h"
#include "app/CommandIds.h"
#include "app/ToolbarCustomizeDialog.h"

namespace {

QList<int> ButtonIds(QToolBar* toolbar) {
    QList<int> ids;
    for (QAction* action : toolbar->actions()) ids.append(action->data().toInt());
    return ids;
}

void SelectItem(QListWidget* list, const QString& text) {
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(text));
    list->setCurrentItem(found.first());
}

// Toolbars without a main window: one main toolbar and the user toolbars of a layout, with a
// record of the changes the dialog asks for.
class FakeToolbars : public ToolbarEditing {
  public:
    FakeToolbars() {
        m_main.setWindowTitle(QStringLiteral("Standard"));
        AddButton(ID_VIEW_CUSTOMIZE, QStringLiteral("Customize..."));
    }

    QList<MenuCategory> MenuCommands() const override {
        return {{QStringLiteral("File"),
                 {{ID_FILE_OPEN, QStringLiteral("Open...")},
                  {ID_FILE_SAVE_AS, QStringLiteral("Save As...")}}}};
    }
    const ToolbarLayout& Toolbars() const override { return layout; }
    QToolBar* ToolbarOf(int toolbarId) const override { return toolbarId == 0 ? &m_main : nullptr; }
    void AddToolbarButton(int toolbarId, int commandId) override {
        changes << QStringLiteral("add %1 to %2").arg(commandId).arg(toolbarId);
        const QList<MenuCategory> categories = MenuCommands();
        for (const MenuCommand& command : categories.first().commands) {
            if (command.id == commandId) AddButton(commandId, command.text);
        }
    }
    void RemoveToolbarButton(int toolbarId, int position) override {
        changes << QStringLiteral("remove %1 from %2").arg(position).arg(toolbarId);
    }
    std::optional<int> CreateUserToolbar() override {
        changes << QStringLiteral("create");
        return std::nullopt;
    }
    void DeleteUserToolbar(int toolbarId) override {
        changes << QStringLiteral("delete %1").arg(toolbarId);
    }

    ToolbarLayout layout;
    QStringList changes;

  private:
    void AddButton(int commandId, const QString& text) {
        m_main.addAction(text)->setData(commandId);
    }

    mutable QToolBar m_main;
};

ToolbarCustomizeDialog* OpenCustomize(CVeltaApp& app) {
    app.Router().Execute(ID_VIEW_CUSTOMIZE);
    return app.MainFrame()->CustomizeDialog();
}

}  // namespace

class ToolbarTest : public QObject {
    Q_OBJECT

  private slots:
    void customizeListsTheMenusCommandsByCategory();
    void customisedLayoutSurvivesRestart();
    void atMostTenUserToolbars();
    void buttonsShowTheStylesStandardIcons();
    void dialogNeedsOnlyTheToolbarEditing();
};

void ToolbarTest::customizeListsTheMenusCommandsByCategory() {
    TestEnvironment env;
    auto app = StartApp();
    // The toolbars' context menu offers the command.
    QMenu* menu = app->MainFrame()->createPopupMenu();
    QCOMPARE(menu->actions().last()->text(), QStringLiteral("Customize..."));
    menu->actions().last()->trigger();
    delete menu;
    ToolbarCustomizeDialog* dialog = app->MainFrame()->CustomizeDialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(OpenCustomize(*app), dialog);  // one dialog, brought back

    QStringList categories;
    for (int i = 0; i < dialog->Categories()->count(); ++i) {
        categories << dialog->Categories()->item(i)->text();
    }
    QCOMPARE(categories, (QStringList{"File", "Setting", "View", "Archive", "Help"}));
    const struct {
        const char* category;
        QList<int> ids;
    } expected[] = {
        {"File",
         {ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_SAVE_AS_EXCEL, ID_DOWNLOAD_FROM_GAUGE,
          ID_FILE_PRINT_PREVIEW, ID_APP_EXIT}},
        {"View", {205, 206, 207, 208, 209, 210, 215, 216, 217, 218}},
        {"Help", {ID_HELP_FILE, ID_APP_ABOUT}},
    };
    for (const auto& item : expected) {
        SelectItem(dialog->Categories(), QString::fromUtf8(item.category));
        QList<int> ids;
        for (int i = 0; i < dialog->Commands()->count(); ++i) {
            ids << dialog->Commands()->item(i)->data(Qt::UserRole).toInt();
        }
        QCOMPARE(ids, item.ids);
    }
    SelectItem(dialog->Categories(), QStringLiteral("File"));
    QCOMPARE(dialog->Commands()->item(2)->text(), QStringLiteral("Save As Excel"));
    // Add and Remove wait for a command and a button to be chosen.
    QVERIFY(!dialog->AddButton()->isEnabled());
    QVERIFY(!dialog->RemoveButton()->isEnabled());
    SelectItem(dialog->Commands(), QStringLiteral("Save As Excel"));
    QVERIFY(dialog->AddButton()->isEnabled());
    SelectItem(dialog->Buttons(), QStringLiteral("Help"));
    QVERIFY(dialog->RemoveButton()->isEnabled());
    QCOMPARE(dialog->ToolbarChoice()->currentText(), QStringLiteral("Standard"));
    QVERIFY(!dialog->DeleteToolbarButton()->isEnabled());
}

void ToolbarTest::customisedLayoutSurvivesRestart() {
    TestEnvironment env;
    {
        auto app = StartApp();
        ToolbarCustomizeDialog* dialog = OpenCustomize(*app);
        SelectItem(dialog->Categories(), QStringLiteral("File"));
        SelectItem(dialog->Commands(), QStringLiteral("Save As Excel"));
        dialog->AddButton()->click();
        SelectItem(dialog->Buttons(), QStringLiteral("Help"));
        dialog->RemoveButton()->click();
        QCOMPARE(ButtonIds(app->MainFrame()->ToolbarOf(0)),
                 (QList<int>{ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_DOWNLOAD_FROM_GAUGE,
                             ID_FILE_PRINT_PREVIEW, ID_SAVE_AS_EXCEL}));

        dialog->NewToolbarButton()->click();
        QCOMPARE(dialog->ToolbarChoice()->currentText(), QStringLiteral("Custom 1"));
        SelectItem(dialog->Categories(), QStringLiteral("Help"));
        SelectItem(dialog->Commands(), QStringLiteral("About..."));
        dialog->AddButton()->click();
        QToolBar* user = app->MainFrame()->ToolbarOf(ID_VIEW_USER_TOOLBAR_FIRST);
        QCOMPARE(ButtonIds(user), (QList<int>{ID_APP_ABOUT, ID_VIEW_CUSTOMIZE}));
        // Remove works on a chosen button, and the "Customize..." button cannot be removed.
        const struct {
            const char* button;
            bool removable;
        } choices[] = {{"About...", true}, {"Customize...", false}};
        for (const auto& choice : choices) {
            SelectItem(dialog->Buttons(), QString::fromUtf8(choice.button));
            QCOMPARE(dialog->RemoveButton()->isEnabled(), choice.removable);
        }
        app->MainFrame()->addToolBar(Qt::LeftToolBarArea, user);
        dialog->close();
        app->MainFrame()->close();
    }
    auto app = StartApp();
    CMainFrame* frame = app->MainFrame();
    QCOMPARE(ButtonIds(frame->ToolbarOf(0)),
             (QList<int>{ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_DOWNLOAD_FROM_GAUGE,
                         ID_FILE_PRINT_PREVIEW, ID_SAVE_AS_EXCEL}));
    QToolBar* user = frame->ToolbarOf(ID_VIEW_USER_TOOLBAR_FIRST);
    QVERIFY(user != nullptr);
    QCOMPARE(user->windowTitle(), QStringLiteral("Custom 1"));
    QCOMPARE(frame->toolBarArea(user), Qt::LeftToolBarArea);
    QCOMPARE(ButtonIds(user), (QList<int>{ID_APP_ABOUT, ID_VIEW_CUSTOMIZE}));
    frame->UpdateAllActions();
    QAction* customize = user->actions().last();
    QCOMPARE(qobject_cast<QToolButton*>(user->widgetForAction(customize))->text(),
             QStringLiteral("Customize..."));
    QVERIFY(user->actions().first()->isEnabled());
    customize->trigger();
    QVERIFY(frame->CustomizeDialog() != nullptr && frame->CustomizeDialog()->isVisible());
}

void ToolbarTest::atMostTenUserToolbars() {
    TestEnvironment env;
    auto app = StartApp();
    ToolbarCustomizeDialog* dialog = OpenCustomize(*app);
    for (int i = 0; i < 10; ++i) dialog->NewToolbarButton()->click();
    QCOMPARE(dialog->ToolbarChoice()->count(), 11);
    QVERIFY(!dialog->NewToolbarButton()->isEnabled());
    QVERIFY(!app->MainFrame()->CreateUserToolbar().has_value());
    QCOMPARE(app->MainFrame()->ToolbarOf(ID_VIEW_USER_TOOLBAR_LAST)->windowTitle(),
             QStringLiteral("Custom 10"));
    // Deleting one frees its id for the next new toolbar.
    dialog->ToolbarChoice()->setCurrentIndex(dialog->ToolbarChoice()->findText("Custom 3"));
    dialog->DeleteToolbarButton()->click();
    QVERIFY(app->MainFrame()->ToolbarOf(ID_VIEW_USER_TOOLBAR_FIRST + 2) == nullptr);
    QVERIFY(dialog->NewToolbarButton()->isEnabled());
    QCOMPARE(app->MainFrame()->CreateUserToolbar(),
             std::optional<int>(ID_VIEW_USER_TOOLBAR_FIRST + 2));
}

// The main toolbar's icons are made when first drawn, and are then the style's own pictures.
void ToolbarTest::buttonsShowTheStylesStandardIcons() {
    TestEnvironment env;
    auto app = StartApp();
    CMainFrame* frame = app->MainFrame();
    const struct {
        int id;
        QStyle::StandardPixmap icon;
    } buttons[] = {{ID_FILE_OPEN, QStyle::SP_DialogOpenButton},
                   {ID_FILE_SAVE_AS, QStyle::SP_DialogSaveButton},
                   {ID_DOWNLOAD_FROM_GAUGE, QStyle::SP_ArrowDown},
                   {ID_FILE_PRINT_PREVIEW, QStyle::SP_FileDialogContentsView},
                   {ID_HELP_FILE, QStyle::SP_DialogHelpButton}};
    QToolBar* toolbar = frame->ToolbarOf(0);
    for (const auto& [id, icon] : buttons) {
        const QList<int> ids = ButtonIds(toolbar);
        QVERIFY(ids.contains(id));
        const QIcon shown = toolbar->actions().at(ids.indexOf(id))->icon();
        QVERIFY(!shown.isNull());
        const QIcon expected = frame->style()->standardIcon(icon);
        for (const int extent : {16, 24, 32}) {
            QCOMPARE(shown.actualSize(QSize(extent, extent)),
                     expected.actualSize(QSize(extent, extent)));
            QCOMPARE(shown.pixmap(extent).toImage(), expected.pixmap(extent).toImage());
        }
    }
}

QTEST_MAIN(ToolbarTest)
// The dialog works over any owner of toolbars: it lists, adds and refuses through the interface
// alone.
void ToolbarTest::dialogNeedsOnlyTheToolbarEditing() {
    FakeToolbars toolbars;
    for (int id = ID_VIEW_USER_TOOLBAR_FIRST; id < ID_VIEW_USER_TOOLBAR_FIRST + 10; ++id) {
        toolbars.layout.userToolbars.push_back({id, QStringLiteral("Mine %1").arg(id), {}});
    }
    ToolbarCustomizeDialog dialog(toolbars, nullptr);
    QCOMPARE(dialog.Categories()->count(), 1);
    QCOMPARE(dialog.Commands()->count(), 2);
    QCOMPARE(dialog.ToolbarChoice()->count(), 11);
    QCOMPARE(dialog.ToolbarChoice()->currentText(), QStringLiteral("Standard"));
    QVERIFY(!dialog.NewToolbarButton()->isEnabled());
    QVERIFY(!dialog.DeleteToolbarButton()->isEnabled());

    dialog.Buttons()->setCurrentRow(0);
    QVERIFY(!dialog.RemoveButton()->isEnabled());
    SelectItem(dialog.Commands(), QStringLiteral("Save As..."));
    dialog.AddButton()->click();
    QCOMPARE(toolbars.changes, QStringList{QStringLiteral("add %1 to 0").arg(ID_FILE_SAVE_AS)});
    QCOMPARE(dialog.Buttons()->count(), 2);
    dialog.Buttons()->setCurrentRow(1);
    dialog.RemoveButton()->click();
    QCOMPARE(toolbars.changes.last(), QStringLiteral("remove 1 from 0"));
}

#include "ToolbarTest.moc"
