/*
 * Copies the state the router works out for each command onto the action that carries its
 * identifier.
 */
#include "app/CommandActions.h"

#include <QAction>
#include <QMenu>

#include "app/CommandRouter.h"

void UpdateCommandActions(const CommandRouter& router, const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        if (action->menu() != nullptr || !action->data().isValid()) continue;
        const CCmdUI ui = router.Update(action->data().toInt());
        action->setEnabled(ui.enabled);
        // An unset value leaves the action untouched, so a mark or text from an earlier update
        // stays.
        if (ui.checked) {
            action->setCheckable(true);
            action->setChecked(*ui.checked);
        }
        if (ui.text) action->setText(*ui.text);
        if (ui.statusTip) action->setStatusTip(*ui.statusTip);
    }
}
