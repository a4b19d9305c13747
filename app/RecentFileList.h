// The recent-file list kept in the settings store (4 entries, most recent first).
#pragma once

#include <QString>
#include <QStringList>

class RecentFileList {
  public:
    static constexpr int kSize = 4;

    void Load();
    void Save() const;
    void Add(const QString& path);
    const QStringList& Files() const { return m_files; }

  private:
    QStringList m_files;
};
