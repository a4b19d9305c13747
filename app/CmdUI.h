// The state an update handler gives a command's menu item, toolbar button or accelerator.
#pragma once

#include <QString>
#include <optional>

struct CCmdUI {
    int id = 0;
    bool enabled = true;
    std::optional<bool> checked;  // unset: the handler said nothing about the check mark
    std::optional<QString> text;  // unset: the item keeps its text
    std::optional<QString> statusTip;

    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
    // The item's menu group draws the mark as a radio mark.
    void SetRadio(bool on = true) { checked = on; }
    void SetText(const QString& newText) { text = newText; }
    void SetStatusTip(const QString& tip) { statusTip = tip; }
};
