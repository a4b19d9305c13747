/*
 * Keeps two lists of identifier ranges, one for commands and one for updates, and serves a request
 * with the first entry whose range holds the identifier. Entries are searched in the order they
 * were bound, so where two overlap the earlier one wins.
 */
#include "app/CmdTarget.h"

#include <utility>

bool CCmdTarget::OnCmdMsg(int id) {
    for (const auto& entry : m_commands) {
        // Both ends belong to the range: 205 to 219 covers fifteen identifiers.
        if (id >= entry.first && id <= entry.last) {
            entry.handler(id);
            return true;
        }
    }
    return false;
}

bool CCmdTarget::OnUpdateCmdUI(CCmdUI& ui) {
    for (const auto& entry : m_updates) {
        if (ui.id >= entry.first && ui.id <= entry.last) {
            entry.handler(ui);
            return true;
        }
    }
    return false;
}

bool CCmdTarget::HasCommand(int id) const {
    for (const auto& entry : m_commands) {
        if (id >= entry.first && id <= entry.last) return true;
    }
    return false;
}

void CCmdTarget::OnCommand(int id, std::function<void()> handler) {
    // A single command is a range with equal ends; the wrapper drops the identifier its handler
    // does not take.
    m_commands.push_back({id, id, [h = std::move(handler)](int) { h(); }});
}

void CCmdTarget::OnCommandRange(int first, int last, std::function<void(int)> handler) {
    m_commands.push_back({first, last, std::move(handler)});
}

void CCmdTarget::OnUpdate(int id, std::function<void(CCmdUI&)> handler) {
    m_updates.push_back({id, id, std::move(handler)});
}

void CCmdTarget::OnUpdateRange(int first, int last, std::function<void(CCmdUI&)> handler) {
    m_updates.push_back({first, last, std::move(handler)});
}
