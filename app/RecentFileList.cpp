/*
 * Keeps absolute paths in memory and mirrors them to the settings as File1 to File4. Add rewrites
 * the whole stored section from memory, so Load has to run first or the entries stored earlier are
 * lost.
 */
#include "app/RecentFileList.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const QString kSection = QStringLiteral("Recent File List");

QString EntryKey(int index) { return kSection + QStringLiteral("/File%1").arg(index + 1); }

}  // namespace

void RecentFileList::Load() {
    QSettings settings;
    m_files.clear();
    for (int i = 0; i < kSize; ++i) {
        const QString path = settings.value(EntryKey(i)).toString();
        if (!path.isEmpty()) m_files.append(path);
    }
}

void RecentFileList::Save() const {
    QSettings settings;
    // Cleared first, so that a shorter list leaves no stale entries behind.
    settings.remove(kSection);
    for (int i = 0; i < m_files.size(); ++i) settings.setValue(EntryKey(i), m_files[i]);
}

void RecentFileList::Add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Removing the path before prepending it moves a reopened file to the front instead of listing
    // it twice.
    m_files.removeAll(absolute);
    m_files.prepend(absolute);
    while (m_files.size() > kSize) m_files.removeLast();
    Save();
}
