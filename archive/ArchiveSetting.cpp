#include "archive/ArchiveSetting.h"

#include <cstdio>

namespace archive {

namespace {

// RFC 3986 unreserved characters stay; every other byte is written as %XX.
std::string PercentEncoded(const std::string& text) {
    std::string encoded;
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

std::string SharedUrl(const ArchiveSetting& setting, const std::string& password) {
    std::string url = "postgresql://";
    if (!setting.user.empty()) {
        url.append(PercentEncoded(setting.user));
        if (!password.empty()) url.append(1, ':').append(PercentEncoded(password));
        url.append(1, '@');
    }
    url.append(PercentEncoded(setting.host));
    if (!setting.port.empty()) url.append(1, ':').append(PercentEncoded(setting.port));
    url.append(1, '/').append(PercentEncoded(setting.database));
    if (!setting.service.empty()) url.append("?service=").append(PercentEncoded(setting.service));
    return url;
}

}  // namespace

std::string UrlOfSetting(const ArchiveSetting& setting, const std::string& password) {
    if (setting.place == ArchiveSetting::Place::ThisComputer) return setting.file;
    return SharedUrl(setting, password);
}

}  // namespace archive
