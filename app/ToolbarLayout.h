// Which buttons the main toolbar and the user-defined toolbars hold, kept in the settings so a
// customised layout comes back at the next start. Where the toolbars stand and whether they
// are shown is the window state's part.
#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

class QSettings;

struct UserToolbar {
    int id = 0;  // 59432 … 59441
    QString name;
    QList<int> commands;
};

struct ToolbarLayout {
    QList<int> mainCommands;
    std::vector<UserToolbar> userToolbars;

    // Open, Save As, Download from Gauge, Print Preview, Help; no user toolbars.
    static ToolbarLayout Default();
    // The stored layout, or the default when none is stored.
    static ToolbarLayout Load(QSettings& settings);
    void Save(QSettings& settings) const;

    // The commands of the toolbar with this id (0: the main toolbar); null when there is none.
    QList<int>* CommandsOf(int toolbarId);
    // The lowest user toolbar id not in use; none when all ten are.
    std::optional<int> FreeUserToolbarId() const;
};
