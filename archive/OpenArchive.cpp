/*
 * Settles which archive to use and opens it. ChooseArchiveUrl reduces the possible sources to one
 * URL text, ParseArchiveUrl splits such a text into a kind and a target, and OpenArchive passes
 * the target to the opener for that kind. A text with no known prefix counts as a SQLite path.
 */
#include "archive/OpenArchive.h"

#include "archive/PostgresModule.h"
#include "archive/sqlite/SqliteArchive.h"

namespace archive {

namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";

bool IsPostgresUrl(const std::string& url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

}  // namespace

ArchiveUrl ParseArchiveUrl(const std::string& url) {
    if (IsPostgresUrl(url)) return {ArchiveKind::Postgres, url};
    if (url.starts_with(kSqlitePrefix)) {
        // "sqlite:a.db" gives "a.db"; a bare "sqlite:" gives an empty target, which OpenArchive
        // refuses.
        return {ArchiveKind::Sqlite, url.substr(kSqlitePrefix.size())};
    }
    return {ArchiveKind::Sqlite, url};
}

std::string ChooseArchiveUrl(const ArchiveUrlSources& sources) {
    if (!sources.option.empty()) return sources.option;
    // A variable that is set but empty counts as unset, so the choice falls to the next source.
    if (sources.environment != nullptr && *sources.environment != '\0') return sources.environment;
    if (sources.setting && !sources.setting->empty()) return *sources.setting;
    // XDG: a relative XDG_DATA_HOME is invalid and is ignored.
    if (sources.xdgDataHome != nullptr && *sources.xdgDataHome == '/') {
        return std::string(sources.xdgDataHome) + "/velta/archive.sqlite";
    }
    const char* home = sources.home;
    return std::string(home != nullptr ? home : "") + "/.local/share/velta/archive.sqlite";
}

std::unique_ptr<Archive> OpenArchive(const std::string& url, OpenMode mode) {
    const ArchiveUrl parsed = ParseArchiveUrl(url);
    if (parsed.kind == ArchiveKind::Postgres) return OpenPostgresArchiveFromModule(parsed.target);
    if (parsed.target.empty()) {
        throw ArchiveError(ArchiveError::Kind::CannotOpen,
                           "the archive URL \"" + url + "\" names no file; give a path");
    }
    return OpenSqliteArchive(parsed.target, mode);
}

}  // namespace archive
