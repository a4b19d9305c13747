// A receiver of commands: binds command identifiers (and ranges of them) to handlers and to
// update handlers, the way each window, the document and the application do.
#pragma once

#include <functional>
#include <vector>

#include "app/CmdUI.h"

class CCmdTarget {
  public:
    virtual ~CCmdTarget() = default;

    // Runs the handler bound to the command; false when this target has none.
    bool OnCmdMsg(int id);
    // Runs the update handler bound to the command; false when this target has none.
    bool OnUpdateCmdUI(CCmdUI& ui);
    bool HasCommand(int id) const;

  protected:
    void OnCommand(int id, std::function<void()> handler);
    void OnCommandRange(int first, int last, std::function<void(int)> handler);
    void OnUpdate(int id, std::function<void(CCmdUI&)> handler);
    void OnUpdateRange(int first, int last, std::function<void(CCmdUI&)> handler);

  private:
    struct CommandEntry {
        int first;
        int last;
        std::function<void(int)> handler;
    };
    struct UpdateEntry {
        int first;
        int last;
        std::function<void(CCmdUI&)> handler;
    };
    std::vector<CommandEntry> m_commands;
    std::vector<UpdateEntry> m_updates;
};
