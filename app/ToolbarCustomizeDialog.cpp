/*
 * Edits toolbars through the ToolbarEditing interface without keeping a layout of its own. List
 * items carry a command id and combo box entries a toolbar id as user data, and the handlers read
 * their targets back from the widgets. After a change, the button list is filled again from the
 * real toolbar, which ends in UpdateButtons to set what Add and Remove allow. The dialog holds the
 * interface by reference, so that object must outlive it.
 */
#include "app/ToolbarCustomizeDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>

#include "app/CommandIds.h"

namespace {

// The item is created without a list; the addItem call it is passed to takes ownership.
QListWidgetItem* CommandItem(const QString& text, int id) {
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, id);
    return item;
}

}  // namespace

ToolbarCustomizeDialog::ToolbarCustomizeDialog(ToolbarEditing& toolbars, QWidget* owner)
    : QDialog(owner), m_toolbars(toolbars) {
    setWindowTitle(QStringLiteral("Customize"));
    setModal(false);
    m_categories = new QListWidget(this);
    m_commands = new QListWidget(this);
    m_toolbarChoice = new QComboBox(this);
    m_buttons = new QListWidget(this);
    m_add = new QPushButton(QStringLiteral("&Add >"), this);
    m_remove = new QPushButton(QStringLiteral("< &Remove"), this);
    m_newToolbar = new QPushButton(QStringLiteral("&New Toolbar"), this);
    m_deleteToolbar = new QPushButton(QStringLiteral("&Delete Toolbar"), this);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Categories:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Commands:"), this), 0, 1);
    grid->addWidget(m_toolbarChoice, 0, 3);
    grid->addWidget(m_categories, 1, 0, 4, 1);
    grid->addWidget(m_commands, 1, 1, 4, 1);
    grid->addWidget(m_add, 1, 2);
    grid->addWidget(m_remove, 2, 2);
    grid->addWidget(m_buttons, 1, 3, 4, 1);
    grid->addWidget(m_newToolbar, 5, 0);
    grid->addWidget(m_deleteToolbar, 5, 1);
    grid->addWidget(close, 5, 3);

    for (const MenuCategory& category : toolbars.MenuCommands()) {
        m_categories->addItem(category.name);
    }
    connect(m_categories, &QListWidget::currentRowChanged, this,
            [this](int row) { ShowCategory(row); });
    connect(m_toolbarChoice, &QComboBox::currentIndexChanged, this, [this] { ShowToolbar(); });
    // Both selections matter to UpdateButtons: the command list governs Add, the button list
    // Remove.
    for (QListWidget* list : {m_commands, m_buttons}) {
        connect(list, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    }
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_newToolbar, &QPushButton::clicked, this, [this] { OnNewToolbar(); });
    connect(m_deleteToolbar, &QPushButton::clicked, this, [this] { OnDeleteToolbar(); });
    // Qt gives the standard Close button the reject role, so a click arrives as rejected.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
    // The connections are in place by now, so selecting the first row fills the command list
    // through ShowCategory.
    m_categories->setCurrentRow(0);
    FillToolbarChoice(0);
}

void ToolbarCustomizeDialog::ShowCategory(int row) {
    m_commands->clear();
    // MenuCommands returns by value; the local copy keeps the commands alive while the loop below
    // walks through them.
    const QList<MenuCategory> categories = m_toolbars.MenuCommands();
    // The row is -1 when no category is selected, and the command list then stays empty.
    if (row < 0 || row >= categories.size()) return;
    for (const MenuCommand& command : categories[row].commands) {
        m_commands->addItem(CommandItem(command.text, command.id));
    }
    UpdateButtons();
}

// The main toolbar first (id 0), then the user toolbars in the order they were made.
void ToolbarCustomizeDialog::FillToolbarChoice(int selectedId) {
    // Clearing and refilling would emit index changes and run ShowToolbar on a half-built list.
    // With the signals blocked, the explicit call at the end runs it once.
    const QSignalBlocker blocker(m_toolbarChoice);
    m_toolbarChoice->clear();
    m_toolbarChoice->addItem(m_toolbars.ToolbarOf(0)->windowTitle(), 0);
    for (const UserToolbar& bar : m_toolbars.Toolbars().userToolbars) {
        m_toolbarChoice->addItem(bar.name, bar.id);
    }
    // findData returns -1 for an id that is not listed, and max turns that into index 0, the main
    // toolbar.
    m_toolbarChoice->setCurrentIndex(std::max(0, m_toolbarChoice->findData(selectedId)));
    // Another toolbar can be made only while a user toolbar id is free.
    m_newToolbar->setEnabled(m_toolbars.Toolbars().FreeUserToolbarId().has_value());
    ShowToolbar();
}

int ToolbarCustomizeDialog::SelectedToolbar() const {
    return m_toolbarChoice->currentData().toInt();
}

void ToolbarCustomizeDialog::ShowToolbar() {
    m_buttons->clear();
    const int toolbarId = SelectedToolbar();
    // The actions are listed in toolbar order with none left out, so a row here equals the
    // button's position; OnRemove passes the row on as that position.
    for (QAction* action : m_toolbars.ToolbarOf(toolbarId)->actions()) {
        m_buttons->addItem(CommandItem(action->text(), action->data().toInt()));
    }
    m_deleteToolbar->setEnabled(toolbarId != 0);
    UpdateButtons();
}

// Add and Remove act on the selected command and button; a user toolbar keeps its
// "Customize..." button.
void ToolbarCustomizeDialog::UpdateButtons() {
    m_add->setEnabled(m_commands->currentItem() != nullptr);
    const QListWidgetItem* button = m_buttons->currentItem();
    m_remove->setEnabled(button != nullptr &&
                         button->data(Qt::UserRole).toInt() != ID_VIEW_CUSTOMIZE);
}

void ToolbarCustomizeDialog::OnAdd() {
    const QListWidgetItem* command = m_commands->currentItem();
    if (command == nullptr) return;
    m_toolbars.AddToolbarButton(SelectedToolbar(), command->data(Qt::UserRole).toInt());
    ShowToolbar();
}

void ToolbarCustomizeDialog::OnRemove() {
    const int position = m_buttons->currentRow();
    if (position < 0) return;
    m_toolbars.RemoveToolbarButton(SelectedToolbar(), position);
    // Refilling the list drops its selection, so Remove is disabled until the user picks another
    // button.
    ShowToolbar();
}

void ToolbarCustomizeDialog::OnNewToolbar() {
    // The new toolbar becomes the selected one, ready for Add. When no id was free, the dialog
    // stays as it is.
    if (const auto id = m_toolbars.CreateUserToolbar()) FillToolbarChoice(*id);
}

void ToolbarCustomizeDialog::OnDeleteToolbar() {
    // Backs up the disabled Delete button: the main toolbar, id 0, is not deleted from here.
    if (SelectedToolbar() == 0) return;
    m_toolbars.DeleteUserToolbar(SelectedToolbar());
    // The deleted id can no longer be selected, so the choice returns to the main toolbar.
    FillToolbarChoice(0);
}
