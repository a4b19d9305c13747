// The archive URL the desktop program's Archive Settings chose, read from its settings file, so
// velta-cli finds the same archive without loading the desktop program's libraries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace archive {

// The desktop program's settings file: $XDG_CONFIG_HOME (when absolute) or ~/.config, then
// "Local AppWizard-Generated Applications/Velta.conf".
std::string DesktopSettingsPath(const char* xdgConfigHome, const char* home);

// The group and key the URL is kept under; the desktop program writes it there.
inline constexpr char kArchiveUrlGroup[] = "Archive";
inline constexpr char kArchiveUrlKey[] = "Url";

// The value of [Archive] Url in the bytes of such a file, unquoted and unescaped as the desktop
// program's settings store writes it; nothing when the file has no such key.
std::optional<std::string> ArchiveUrlInSettings(std::string_view bytes);

// The same for the file at `path`; nothing when it cannot be read.
std::optional<std::string> ArchiveUrlInSettingsFile(const std::string& path);

}  // namespace archive
