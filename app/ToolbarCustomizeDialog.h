// "Customize...": a modeless dialog that lists the commands of the menus by category and lets
// the user add and remove buttons of the main toolbar and of toolbars of their own.
#pragma once

#include <QDialog>

#include "app/ToolbarEditing.h"

class QComboBox;
class QListWidget;
class QPushButton;

class ToolbarCustomizeDialog : public QDialog {
  public:
    // The dialog belongs to `owner`, the window whose toolbars `toolbars` edits.
    ToolbarCustomizeDialog(ToolbarEditing& toolbars, QWidget* owner);

    QListWidget* Categories() const { return m_categories; }
    QListWidget* Commands() const { return m_commands; }
    QComboBox* ToolbarChoice() const { return m_toolbarChoice; }
    QListWidget* Buttons() const { return m_buttons; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* RemoveButton() const { return m_remove; }
    QPushButton* NewToolbarButton() const { return m_newToolbar; }
    QPushButton* DeleteToolbarButton() const { return m_deleteToolbar; }

  private:
    void ShowCategory(int row);
    void FillToolbarChoice(int selectedId);
    void ShowToolbar();
    void UpdateButtons();
    int SelectedToolbar() const;
    void OnAdd();
    void OnRemove();
    void OnNewToolbar();
    void OnDeleteToolbar();

    ToolbarEditing& m_toolbars;
    QListWidget* m_categories;
    QListWidget* m_commands;
    QComboBox* m_toolbarChoice;
    QListWidget* m_buttons;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_newToolbar;
    QPushButton* m_deleteToolbar;
};
