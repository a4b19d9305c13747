/*
 * Asks the targets in route order, and runs a command only after its update state allows it.
 */
#include "app/CommandRouter.h"

CCmdUI CommandRouter::Update(int id) const {
    CCmdUI ui;
    ui.id = id;
    for (auto* target : m_targets) {
        if (target->OnUpdateCmdUI(ui)) return ui;
    }
    // No update handler answered, so the command is enabled exactly when some target binds it.
    ui.enabled = false;
    for (auto* target : m_targets) {
        if (target->HasCommand(id)) ui.enabled = true;
    }
    return ui;
}

bool CommandRouter::Execute(int id) {
    if (!Update(id).enabled) return false;
    for (auto* target : m_targets) {
        if (target->OnCmdMsg(id)) return true;
    }
    return false;
}
