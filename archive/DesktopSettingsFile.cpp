/*
 * Finds one key in an INI-style settings file and undoes the quoting of its value. The file is
 * read whole, then scanned line by line: a line opening with '[' switches the wanted section on or
 * off, and the first matching key inside it ends the scan. Only that value is unescaped. An
 * unreadable file and an absent key both give nullopt.
 */
#include "archive/DesktopSettingsFile.h"

#include <fstream>
#include <sstream>

#include "acquisition/TextEncoding.h"

namespace archive {

namespace {

// The result is a view into `text`, whose buffer must outlive it. '\r' is dropped at the end only,
// where getline leaves it from a CRLF line end.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char SimpleEscape(char c) {
    switch (c) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        default:
            return c;  // \" \\ \' \? and anything else stand for themselves
    }
}

// The settings store writes a string in double quotes when it holds ; , or = or spaces at
// its ends, escapes quotes, backslashes and control characters with a backslash, and writes
// other characters as UTF-8 (or \xHHHH).
std::string UnescapedValue(std::string_view raw) {
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') continue;
        // A backslash that is the last character has nothing to escape and is kept as text.
        if (c != '\\' || i + 1 == raw.size()) {
            value += c;
            continue;
        }
        const char escaped = raw[++i];
        if (escaped == 'x') {
            unsigned code = 0;
            // The bound on code ends the run before the value can pass 0xFFFF: \x20ac reaches
            // 0x20AC, and a hex digit after it is ordinary text.
            while (i + 1 < raw.size() && HexValue(raw[i + 1]) >= 0 && code < 0x1000) {
                code = code * 16 + static_cast<unsigned>(HexValue(raw[++i]));
            }
            value += EncodeUtf8(std::wstring(1, static_cast<wchar_t>(code)));
        } else if (escaped >= '0' && escaped <= '7') {
            unsigned code = static_cast<unsigned>(escaped - '0');
            // 0100 is octal, 64. \101 goes 1, 8, 65 and gives 'A'; once code is 64 or more, the
            // next digit is ordinary text.
            while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7' && code < 0100) {
                code = code * 8 + static_cast<unsigned>(raw[++i] - '0');
            }
            value += EncodeUtf8(std::wstring(1, static_cast<wchar_t>(code)));
        } else {
            value += SimpleEscape(escaped);
        }
    }
    // A text that began with '@' is written with a second '@' in front.
    if (value.starts_with("@@")) value.erase(0, 1);
    return value;
}

}  // namespace

std::string DesktopSettingsPath(const char* xdgConfigHome, const char* home) {
    // The null test has to come before the dereference. An empty or relative value falls back to
    // home just as a null one does.
    const std::string base = xdgConfigHome != nullptr && *xdgConfigHome == '/'
                                 ? std::string(xdgConfigHome)
                                 : std::string(home != nullptr ? home : "") + "/.config";
    return base + "/Local AppWizard-Generated Applications/Velta.conf";
}

std::optional<std::string> ArchiveUrlInSettings(std::string_view bytes) {
    const std::string section = std::string("[") + kArchiveUrlGroup + "]";
    bool inSection = false;
    std::istringstream lines{std::string(bytes)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view text = Trimmed(line);
        if (text.starts_with('[')) {
            inSection = text == section;
            continue;
        }
        // Only the first '=' splits the line, so a URL with '=' in its query stays whole.
        const std::size_t equals = text.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        if (Trimmed(text.substr(0, equals)) == kArchiveUrlKey) {
            return UnescapedValue(Trimmed(text.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::optional<std::string> ArchiveUrlInSettingsFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return ArchiveUrlInSettings(bytes.str());
}

}  // namespace archive
