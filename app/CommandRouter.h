// Routes a command through the targets in order (view, document, main frame, application): the
// first target that binds the command runs it. Before a command runs, and before its menu item
// or toolbar button is shown, its update handler decides whether it is enabled; a command that
// no target handles is disabled.
#pragma once

#include <vector>

#include "app/CmdTarget.h"

class CommandRouter {
  public:
    void SetRoute(std::vector<CCmdTarget*> targets) { m_targets = std::move(targets); }

    CCmdUI Update(int id) const;
    // Runs the command when it is enabled; false when it is disabled or nobody handles it.
    bool Execute(int id);

  private:
    std::vector<CCmdTarget*> m_targets;
};
