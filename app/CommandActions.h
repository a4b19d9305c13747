// Command actions: menu items and toolbar buttons that carry their command id, and the update
// step that gives each one the state its update handler decided.
#pragma once

#include <QList>

class CommandRouter;
class QAction;

// Runs the update handler of each action's command and applies enabled, check mark, text and
// status tip. Actions without a command id (submenus, separators) are left alone.
void UpdateCommandActions(const CommandRouter& router, const QList<QAction*>& actions);
