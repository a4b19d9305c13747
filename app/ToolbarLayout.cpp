/*
 * Moves the button layout between plain lists of command ids and the settings group "Toolbars",
 * where "Main" is one list and "User" an array of id, name and commands. Load starts from the
 * default and overlays what is stored, while Save replaces the whole group. Both leave the
 * settings object in the group it was in before.
 */
#include "app/ToolbarLayout.h"

#include <QSettings>
#include <algorithm>

#include "app/CommandIds.h"

namespace {

const QString kGroup = QStringLiteral("Toolbars");

QList<int> ToIds(const QVariant& value) {
    QList<int> ids;
    // An entry that is not a number becomes 0 and keeps its place in the list.
    for (const QVariant& id : value.toList()) ids.append(id.toInt());
    return ids;
}

QVariantList ToVariants(const QList<int>& ids) {
    QVariantList list;
    for (const int id : ids) list.append(id);
    return list;
}

}  // namespace

ToolbarLayout ToolbarLayout::Default() {
    return {{ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_DOWNLOAD_FROM_GAUGE, ID_FILE_PRINT_PREVIEW,
             ID_HELP_FILE},
            {}};
}

ToolbarLayout ToolbarLayout::Load(QSettings& settings) {
    settings.beginGroup(kGroup);
    ToolbarLayout layout = Default();
    // The key's presence decides, not its content: a main toolbar stored without buttons comes
    // back empty and not as the default.
    if (settings.contains(QStringLiteral("Main"))) {
        layout.mainCommands = ToIds(settings.value(QStringLiteral("Main")));
    }
    const int count = settings.beginReadArray(QStringLiteral("User"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        const int id = settings.value(QStringLiteral("Id")).toInt();
        const bool known = std::any_of(layout.userToolbars.begin(), layout.userToolbars.end(),
                                       [id](const UserToolbar& bar) { return bar.id == id; });
        // Ids outside the user range are skipped, and so are repeats. The first entry with an id
        // wins, which keeps ids unique for CommandsOf.
        if (id < ID_VIEW_USER_TOOLBAR_FIRST || id > ID_VIEW_USER_TOOLBAR_LAST || known) continue;
        layout.userToolbars.push_back({id, settings.value(QStringLiteral("Name")).toString(),
                                       ToIds(settings.value(QStringLiteral("Commands")))});
    }
    settings.endArray();
    settings.endGroup();
    return layout;
}

void ToolbarLayout::Save(QSettings& settings) const {
    // Without this, array entries of toolbars deleted since the last save would linger. It comes
    // before beginGroup because inside the group the same name would mean Toolbars/Toolbars.
    settings.remove(kGroup);
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("Main"), ToVariants(mainCommands));
    settings.beginWriteArray(QStringLiteral("User"), static_cast<int>(userToolbars.size()));
    for (std::size_t i = 0; i < userToolbars.size(); ++i) {
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue(QStringLiteral("Id"), userToolbars[i].id);
        settings.setValue(QStringLiteral("Name"), userToolbars[i].name);
        settings.setValue(QStringLiteral("Commands"), ToVariants(userToolbars[i].commands));
    }
    settings.endArray();
    settings.endGroup();
}

// The pointer reaches into this layout. Adding or removing user toolbars can invalidate it, since
// they sit in a vector.
QList<int>* ToolbarLayout::CommandsOf(int toolbarId) {
    if (toolbarId == 0) return &mainCommands;
    for (UserToolbar& bar : userToolbars) {
        if (bar.id == toolbarId) return &bar.commands;
    }
    return nullptr;
}

std::optional<int> ToolbarLayout::FreeUserToolbarId() const {
    // Searching upward reuses gaps: with the first and third ids taken, the second is returned.
    for (int id = ID_VIEW_USER_TOOLBAR_FIRST; id <= ID_VIEW_USER_TOOLBAR_LAST; ++id) {
        const bool used = std::any_of(userToolbars.begin(), userToolbars.end(),
                                      [id](const UserToolbar& bar) { return bar.id == id; });
        if (!used) return id;
    }
    return std::nullopt;
}
