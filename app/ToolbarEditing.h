// What toolbar customisation needs of the window that owns the toolbars: the menus' commands to
// choose from, the layout, the toolbars themselves and the changes. Every change is stored at
// once. Toolbar id 0 is the main toolbar, 59432 … 59441 the user toolbars.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "app/ToolbarLayout.h"

class QToolBar;

struct MenuCommand {
    int id;
    QString text;  // as the menu shows it, without its mnemonic
};

// The commands of one top-level menu, its submenus' included.
struct MenuCategory {
    QString name;
    QList<MenuCommand> commands;
};

class ToolbarEditing {
  public:
    virtual ~ToolbarEditing() = default;

    virtual QList<MenuCategory> MenuCommands() const = 0;
    virtual const ToolbarLayout& Toolbars() const = 0;
    // Null when there is no toolbar with this id.
    virtual QToolBar* ToolbarOf(int toolbarId) const = 0;
    virtual void AddToolbarButton(int toolbarId, int commandId) = 0;
    virtual void RemoveToolbarButton(int toolbarId, int position) = 0;
    // A new user toolbar with the first free id; none when all ten exist.
    virtual std::optional<int> CreateUserToolbar() = 0;
    virtual void DeleteUserToolbar(int toolbarId) = 0;
};
