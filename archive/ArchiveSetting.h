// Where the archive is, as the desktop program's Archive Settings keep it, and the URL that
// setting stands for. The setting never holds a password: a shared archive's password comes
// from libpq's ~/.pgpass or is asked once per session and kept in memory only.
#pragma once

#include <string>

namespace archive {

struct ArchiveSetting {
    enum class Place { ThisComputer, Shared };

    Place place = Place::ThisComputer;
    std::string file;  // This computer: the SQLite file; empty for the default file
    // A shared archive: a libpq service name, or host, port, database and user (any may be
    // empty, libpq then takes its own default).
    std::string service;
    std::string host;
    std::string port;
    std::string database;
    std::string user;

    bool operator==(const ArchiveSetting&) const = default;
};

// The archive URL of a setting: the file for this computer (empty for the default file), a
// postgresql:// URL for a shared archive with every part percent-encoded, so no text typed in
// a field can change what another field says. `password` goes into the URL only (memory).
std::string UrlOfSetting(const ArchiveSetting& setting, const std::string& password = {});

}  // namespace archive
