#include "app/CMainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <algorithm>

#include "app/ApplicationLook.h"
#include "app/CVeltaDoc.h"
#include "app/CVeltaView.h"
#include "app/CommandActions.h"
#include "app/CommandIds.h"
#include "app/CommandRouter.h"
#include "app/HelpFile.h"
#include "app/KeyboardIndicators.h"
#include "app/LazyStandardIcon.h"
#include "app/PortDevices.h"
#include "app/PortProbe.h"
#include "app/SheetOpener.h"
#include "app/ToolbarCustomizeDialog.h"
#include "app/acquisition/PortDevicesDialog.h"
#include "app/archive/ArchiveCommands.h"
#include "sheet/VeltaSession.h"

namespace {

constexpr int kProbePeriodMs = 2000;
constexpr int kIdleUpdateMs = 200;
constexpr std::array<int, kPortSlotCount> kComPortIds = {ID_COMPORT_POS1, ID_COMPORT_POS2,
                                                         ID_COMPORT_POS3, ID_COMPORT_POS4};
const QString kFrameTitle = QStringLiteral("Vornelix");

struct ButtonLook {
    QString text;
    QStyle::StandardPixmap icon;
};

// The buttons of the toolbar resource; other commands get a button with their menu text.
const std::map<int, ButtonLook> kButtonLooks = {
    {ID_FILE_OPEN, {QStringLiteral("Open"), QStyle::SP_DialogOpenButton}},
    {ID_FILE_SAVE_AS, {QStringLiteral("Save As"), QStyle::SP_DialogSaveButton}},
    {ID_DOWNLOAD_FROM_GAUGE, {QStringLiteral("Download from Gauge"), QStyle::SP_ArrowDown}},
    {ID_FILE_PRINT_PREVIEW, {QStringLiteral("Print Preview"), QStyle::SP_FileDialogContentsView}},
    {ID_HELP_FILE, {QStringLiteral("Help"), QStyle::SP_DialogHelpButton}},
};

int ComPortPosition(int id) {
    for (int i = 0; i < kPortSlotCount; ++i) {
        if (kComPortIds[i] == id) return i + 1;
    }
    return 0;
}

}  // namespace

CMainFrame::CMainFrame(CommandRouter& router, CVeltaDoc& doc, VeltaSession& session, int& lookId)
    : m_router(router), m_doc(doc), m_session(session), m_nLookId(lookId) {
    m_nLookId = QSettings().value(QStringLiteral("ApplicationLook"), kDefaultLookId).toInt();
    ApplyLook(DescribeLook(m_nLookId));
    m_session.g_nComPort = 1;
    m_nPortCount = 0;
    ProbePorts();

    m_pView = new CVeltaView(router, session, this);
    setCentralWidget(m_pView);
    m_archive = std::make_unique<ArchiveCommands>(*this, doc);
    m_pView->SetDownloadFinishedAction(
        [this](Download& sheet) { m_archive->AddDownloadedSheet(sheet); });
    m_toolbarLayout = [] {
        QSettings settings;
        return ToolbarLayout::Load(settings);
    }();
    BindCommands();
    CreateMenus();
    CreateToolbar();
    CreateAccelerators();
    CreateStatusBar();
    resize(800, 600);

    connect(&m_probeTimer, &QTimer::timeout, this, [this] { ProbePorts(); });
    m_probeTimer.start(kProbePeriodMs);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        UpdateAllActions();
        UpdateIndicators();
    });
    m_idleTimer.start(kIdleUpdateMs);
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::BindCommands() {
    OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    OnCommand(ID_PORT_DEVICES, [this] { OnPortDevices(); });
    OnCommand(ID_HELP_FILE, [this] { OnHelp(); });
    OnCommand(ID_VIEW_CUSTOMIZE, [this] { OnCustomize(); });
    OnCommand(ID_ARCHIVE_ADD_SHEET, [this] { m_archive->AddCurrentSheet(); });
    OnCommand(ID_ARCHIVE_HISTORY, [this] { m_archive->ShowHistory(); });
    OnCommand(ID_ARCHIVE_LOCATIONS, [this] { m_archive->ShowLocations(); });
    OnCommand(ID_ARCHIVE_RATES, [this] { m_archive->ShowRates(); });
    OnCommand(ID_ARCHIVE_SETTINGS, [this] { m_archive->EditSettings(); });
    for (const int id : kComPortIds) {
        OnCommand(id, [this, id] { m_session.g_nComPort = ComPortPosition(id); });
        OnUpdate(id, [this, id](CCmdUI& ui) {
            const int position = ComPortPosition(id);
            const std::wstring& slotName = m_session.g_strPortName[position - 1];
            const QString name = QString::fromStdWString(slotName);
            ui.SetCheck(m_session.g_nComPort == position);
            ui.SetText(name);
            ui.Enable(!name.isEmpty());
            if (!name.isEmpty()) ui.SetStatusTip(PortDevicePath(PortNumberOfSlotName(slotName)));
        });
    }
    OnCommandRange(ID_VIEW_APPLOOK_FIRST, ID_VIEW_APPLOOK_LAST, [this](int id) { SetLook(id); });
    OnUpdateRange(ID_VIEW_APPLOOK_FIRST, ID_VIEW_APPLOOK_LAST,
                  [this](CCmdUI& ui) { ui.SetRadio(ui.id == m_nLookId); });
}

QAction* CMainFrame::AddCommandAction(QWidget* owner, int id, const QString& text,
                                      const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, owner);
    action->setData(id);
    action->setShortcuts(keys);
    // The reading sheets and the download dialog are windows of their own: the accelerators
    // work there too (an edit with the focus still takes its own editing keys first).
    action->setShortcutContext(Qt::ApplicationShortcut);
    owner->addAction(action);
    connect(action, &QAction::triggered, this, [this, id] {
        m_router.Execute(id);
        UpdateAllActions();
    });
    m_actions[id].push_back(action);
    return action;
}

void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    AddCommandAction(file, ID_FILE_OPEN, QStringLiteral("Open"),
                     {QKeySequence(Qt::CTRL | Qt::Key_O)});
    AddCommandAction(file, ID_FILE_SAVE_AS, QStringLiteral("Save As..."));
    AddCommandAction(file, ID_SAVE_AS_EXCEL, QStringLiteral("Save As Excel"));
    AddCommandAction(file, ID_DOWNLOAD_FROM_GAUGE, QStringLiteral("Download from Gauge"));
    AddCommandAction(file, ID_FILE_PRINT_PREVIEW, QStringLiteral("PrintPreview"));
    file->addSeparator();
    AddCommandAction(file, ID_APP_EXIT, QStringLiteral("Exit"));

    QMenu* setting = menuBar()->addMenu(QStringLiteral("&Setting"));
    QMenu* comPort = setting->addMenu(QStringLiteral("ComPort"));
    const char* resourceTexts[] = {"COM1", "COM3", "COM2", "COM4"};
    for (int i = 0; i < kPortSlotCount; ++i) {
        AddCommandAction(comPort, kComPortIds[i], QString::fromLatin1(resourceTexts[i]))
            ->setCheckable(true);
    }
    AddCommandAction(setting, ID_PORT_DEVICES, QStringLiteral("Port Devices..."));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QMenu* look = view->addMenu(QStringLiteral("&Application Look"));
    auto* looks = new QActionGroup(this);
    const auto addLook = [&](QMenu* menu, int id, const char* text) {
        QAction* action = AddCommandAction(menu, id, QString::fromUtf8(text));
        action->setCheckable(true);
        looks->addAction(action);
    };
    addLook(look, 205, "Windows &2000");
    addLook(look, 206, "Office &XP");
    addLook(look, 207, "&Windows XP");
    addLook(look, 208, "Office 200&3");
    addLook(look, 209, "Visual Studio 200&5");
    addLook(look, 210, "Visual Studio 200&8");
    QMenu* office2007 = look->addMenu(QStringLiteral("Office 200&7"));
    addLook(office2007, 215, "&Blue Style");
    addLook(office2007, 216, "B&lack Style");
    addLook(office2007, 217, "&Silver Style");
    addLook(office2007, 218, "&Aqua Style");

    QMenu* archive = menuBar()->addMenu(QStringLiteral("&Archive"));
    AddCommandAction(archive, ID_ARCHIVE_ADD_SHEET, QStringLiteral("&Add Sheet to Archive..."),
                     {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)});
    AddCommandAction(archive, ID_ARCHIVE_HISTORY, QStringLiteral("&History..."),
                     {QKeySequence(Qt::CTRL | Qt::Key_H)});
    AddCommandAction(archive, ID_ARCHIVE_LOCATIONS, QStringLiteral("&Locations..."));
    AddCommandAction(archive, ID_ARCHIVE_RATES, QStringLiteral("&Rates..."),
                     {QKeySequence(Qt::CTRL | Qt::Key_R)});
    archive->addSeparator();
    AddCommandAction(archive, ID_ARCHIVE_SETTINGS, QStringLiteral("Archive &Settings..."));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    AddCommandAction(help, ID_HELP_FILE, QStringLiteral("Help"));
    AddCommandAction(help, ID_APP_ABOUT, QStringLiteral("About..."));

    for (QMenu* menu : {file, setting, comPort, view, look, office2007, archive, help}) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateActions(menu->actions()); });
    }
}

void CMainFrame::CreateToolbar() {
    QToolBar* toolbar = addToolBar(QStringLiteral("Standard"));
    toolbar->setObjectName(QStringLiteral("Toolbar129"));
    m_toolbars[0] = toolbar;
    FillToolbar(0);
    for (const UserToolbar& bar : m_toolbarLayout.userToolbars) AddUserToolbar(bar);
}

QToolBar* CMainFrame::AddUserToolbar(const UserToolbar& bar) {
    QToolBar* toolbar = addToolBar(bar.name);
    toolbar->setObjectName(QStringLiteral("UserToolbar%1").arg(bar.id));
    m_toolbars[bar.id] = toolbar;
    FillToolbar(bar.id);
    return toolbar;
}

// Buttons of the toolbar's commands, and on a user toolbar the "Customize..." button last.
void CMainFrame::FillToolbar(int toolbarId) {
    QToolBar* toolbar = m_toolbars.at(toolbarId);
    for (QAction* action : toolbar->actions()) {
        auto& bound = m_actions[action->data().toInt()];
        bound.erase(std::remove(bound.begin(), bound.end(), action), bound.end());
        delete action;
    }
    QList<int> commands = *m_toolbarLayout.CommandsOf(toolbarId);
    if (toolbarId != 0) commands.append(ID_VIEW_CUSTOMIZE);
    for (const int id : commands) {
        const auto known = kButtonLooks.find(id);
        if (known != kButtonLooks.end()) {
            AddCommandAction(toolbar, id, known->second.text)
                ->setIcon(LazyStandardIcon(this, known->second.icon));
        } else {
            QAction* action = AddCommandAction(toolbar, id, CommandText(id));
            // A button would drop the dots of "Customize..."; its text is shown as it stands.
            if (id == ID_VIEW_CUSTOMIZE) action->setIconText(action->text());
        }
    }
    UpdateActions(toolbar->actions());
}

QString CMainFrame::CommandText(int id) const {
    if (id == ID_VIEW_CUSTOMIZE) return QStringLiteral("Customize...");
    for (const MenuCategory& category : MenuCommands()) {
        for (const MenuCommand& command : category.commands) {
            if (command.id == id) return command.text;
        }
    }
    return QString::number(id);
}

QList<MenuCategory> CMainFrame::MenuCommands() const {
    QList<MenuCategory> categories;
    for (QAction* top : menuBar()->actions()) {
        if (top->menu() == nullptr) continue;
        MenuCategory category{QString(top->text()).remove(QLatin1Char('&')), {}};
        QList<QAction*> pending = top->menu()->actions();
        while (!pending.isEmpty()) {
            QAction* action = pending.takeFirst();
            if (action->menu() != nullptr) {
                pending = action->menu()->actions() + pending;
            } else if (action->data().isValid()) {
                category.commands.append(
                    {action->data().toInt(), QString(action->text()).remove(QLatin1Char('&'))});
            }
        }
        categories.append(category);
    }
    return categories;
}

QToolBar* CMainFrame::ToolbarOf(int toolbarId) const {
    const auto found = m_toolbars.find(toolbarId);
    return found == m_toolbars.end() ? nullptr : found->second;
}

void CMainFrame::AddToolbarButton(int toolbarId, int commandId) {
    QList<int>* commands = m_toolbarLayout.CommandsOf(toolbarId);
    if (commands == nullptr) return;
    commands->append(commandId);
    FillToolbar(toolbarId);
    StoreToolbars();
}

void CMainFrame::RemoveToolbarButton(int toolbarId, int position) {
    QList<int>* commands = m_toolbarLayout.CommandsOf(toolbarId);
    if (commands == nullptr || position < 0 || position >= commands->size()) return;
    commands->removeAt(position);
    FillToolbar(toolbarId);
    StoreToolbars();
}

std::optional<int> CMainFrame::CreateUserToolbar() {
    const std::optional<int> id = m_toolbarLayout.FreeUserToolbarId();
    if (!id) return std::nullopt;
    const int number = *id - ID_VIEW_USER_TOOLBAR_FIRST + 1;
    m_toolbarLayout.userToolbars.push_back({*id, QStringLiteral("Custom %1").arg(number), {}});
    AddUserToolbar(m_toolbarLayout.userToolbars.back())->show();
    StoreToolbars();
    return id;
}

void CMainFrame::DeleteUserToolbar(int toolbarId) {
    auto& bars = m_toolbarLayout.userToolbars;
    const auto bar = std::find_if(bars.begin(), bars.end(),
                                  [toolbarId](const UserToolbar& b) { return b.id == toolbarId; });
    if (bar == bars.end()) return;
    bars.erase(bar);
    QToolBar* toolbar = m_toolbars.at(toolbarId);
    m_toolbars.erase(toolbarId);
    for (QAction* action : toolbar->actions()) {
        auto& bound = m_actions[action->data().toInt()];
        bound.erase(std::remove(bound.begin(), bound.end(), action), bound.end());
    }
    removeToolBar(toolbar);
    delete toolbar;
    StoreToolbars();
}

void CMainFrame::StoreToolbars() const {
    QSettings settings;
    m_toolbarLayout.Save(settings);
}

void CMainFrame::OnCustomize() {
    if (m_pCustomizeDialog == nullptr) {
        m_pCustomizeDialog = new ToolbarCustomizeDialog(*this, this);
        m_pCustomizeDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_pCustomizeDialog->show();
    m_pCustomizeDialog->raise();
    m_pCustomizeDialog->activateWindow();
}

QMenu* CMainFrame::createPopupMenu() {
    QMenu* menu = QMainWindow::createPopupMenu();
    if (menu == nullptr) menu = new QMenu(this);
    menu->addSeparator();
    QAction* customize = menu->addAction(CommandText(ID_VIEW_CUSTOMIZE));
    customize->setData(ID_VIEW_CUSTOMIZE);
    connect(customize, &QAction::triggered, this, [this] { m_router.Execute(ID_VIEW_CUSTOMIZE); });
    return menu;
}

// Accelerators of commands that have no menu item here.
void CMainFrame::CreateAccelerators() {
    const struct {
        int id;
        QList<QKeySequence> keys;
    } accelerators[] = {
        {ID_FILE_NEW, {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {ID_FILE_SAVE, {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {ID_FILE_PRINT, {QKeySequence(Qt::CTRL | Qt::Key_P)}},
        {ID_EDIT_UNDO,
         {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
        {ID_EDIT_CUT,
         {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
        {ID_EDIT_COPY,
         {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
        {ID_EDIT_PASTE,
         {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
        {ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)}},
        {ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
    };
    for (const auto& accelerator : accelerators) {
        AddCommandAction(this, accelerator.id, QString(), accelerator.keys);
    }
}

// "Ready" is the message pane's idle text: a menu item's tip or a note covers it for a while, and
// it shows again as soon as that message is cleared. Each indicator shows its text while its key
// is locked and stays blank, keeping its width, while it is not or the platform does not tell.
void CMainFrame::CreateStatusBar() {
    statusBar()->addWidget(new QLabel(QStringLiteral("Ready"), this), 1);
    for (QLabel*& indicator : m_indicators) {
        indicator = new QLabel(this);
        statusBar()->addPermanentWidget(indicator);
    }
    const QString texts[] = {QStringLiteral("CAP"), QStringLiteral("NUM"), QStringLiteral("SCRL")};
    for (std::size_t i = 0; i < m_indicators.size(); ++i) {
        m_indicators[i]->setObjectName(texts[i]);
        m_indicators[i]->setMinimumWidth(
            m_indicators[i]->fontMetrics().horizontalAdvance(texts[i]));
    }
    UpdateIndicators();
}

void CMainFrame::UpdateIndicators() {
    const KeyboardIndicatorState state = ReadKeyboardIndicators();
    const std::optional<bool> locked[] = {state.capsLock, state.numLock, state.scrollLock};
    for (std::size_t i = 0; i < m_indicators.size(); ++i) {
        m_indicators[i]->setText(locked[i].value_or(false) ? m_indicators[i]->objectName()
                                                           : QString());
    }
}

const std::vector<QAction*>& CMainFrame::ActionsOf(int id) const {
    static const std::vector<QAction*> none;
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? none : found->second;
}

QMenu* CMainFrame::MenuOfTitle(const QString& title) const {
    for (QMenu* menu : findChildren<QMenu*>()) {
        if (menu->title() == title) return menu;
    }
    return nullptr;
}

void CMainFrame::UpdateActions(const QList<QAction*>& actions) {
    UpdateCommandActions(m_router, actions);
}

void CMainFrame::UpdateAllActions() {
    for (const auto& [id, actions] : m_actions) {
        UpdateActions(QList<QAction*>(actions.begin(), actions.end()));
    }
}

void CMainFrame::UpdateCaption() {
    setWindowTitle(m_doc.GetTitle() + QStringLiteral(" - ") + kFrameTitle);
}

void CMainFrame::ProbePorts() {
    m_nPortCount =
        ::ProbePorts([](int com) { return CanOpenPort(PortDevicePath(com)); }, m_session);
    m_nPortCount = 0;
}

void CMainFrame::OnFileOpen() {
    if (Download* sheet = OpenSheetFromFile(*this, m_doc)) m_archive->LearnUnitsOf(*sheet);
}

void CMainFrame::OnPortDevices() {
    PortDevicesDialog dialog(this);
    dialog.exec();
}

void CMainFrame::OnHelp() { ShowHelpFile(QCoreApplication::applicationFilePath(), this); }

void CMainFrame::SetLook(int lookId) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_nLookId = lookId;
    if (IsOffice2007Colour(lookId)) m_nOffice2007Colour = lookId;
    const LookDescription look = DescribeLook(lookId, m_nOffice2007Colour);
    // Qt's docking has no smart mode; the looks that switch it on are recorded all the same.
    if (look.smartDocking) m_bSmartDocking = true;
    ApplyLook(look);
    QSettings().setValue(QStringLiteral("ApplicationLook"), lookId);
    QApplication::restoreOverrideCursor();
}

void CMainFrame::RestoreWorkspace() {
    QSettings settings;
    restoreGeometry(settings.value(QStringLiteral("Workspace/Geometry")).toByteArray());
    restoreState(settings.value(QStringLiteral("Workspace/State")).toByteArray());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("Workspace/Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("Workspace/State"), saveState());
    QMainWindow::closeEvent(event);
}
