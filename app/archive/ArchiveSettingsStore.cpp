/*
 * Keeps the archive setting in QSettings, field by field and again as one URL made from those
 * fields. LoadArchiveSetting reads the fields, whereas DesktopArchiveUrl uses the stored URL, so a
 * change to the fields takes effect there only through SaveArchiveSetting.
 */
#include "app/archive/ArchiveSettingsStore.h"

#include <QSettings>
#include <cstdlib>

#include "archive/DesktopSettingsFile.h"
#include "archive/OpenArchive.h"

namespace {

QString Key(const char* name) {
    return QString::fromLatin1(archive::kArchiveUrlGroup) + QLatin1Char('/') + QLatin1String(name);
}

std::string Text(const QSettings& settings, const char* name) {
    return settings.value(Key(name)).toString().toStdString();
}

void SetText(QSettings& settings, const char* name, const std::string& value) {
    settings.setValue(Key(name), QString::fromStdString(value));
}

}  // namespace

archive::ArchiveSetting LoadArchiveSetting() {
    const QSettings settings;
    archive::ArchiveSetting setting;
    // Any value other than "Shared", a missing key included, leaves the place at the default of
    // ArchiveSetting.
    if (settings.value(Key("Place")).toString() == QLatin1String("Shared")) {
        setting.place = archive::ArchiveSetting::Place::Shared;
    }
    setting.file = Text(settings, "File");
    setting.service = Text(settings, "Service");
    setting.host = Text(settings, "Host");
    setting.port = Text(settings, "Port");
    setting.database = Text(settings, "Database");
    setting.user = Text(settings, "User");
    return setting;
}

void SaveArchiveSetting(const archive::ArchiveSetting& setting) {
    QSettings settings;
    const bool shared = setting.place == archive::ArchiveSetting::Place::Shared;
    settings.setValue(Key("Place"), shared ? QStringLiteral("Shared") : QStringLiteral("Local"));
    SetText(settings, "File", setting.file);
    SetText(settings, "Service", setting.service);
    SetText(settings, "Host", setting.host);
    SetText(settings, "Port", setting.port);
    SetText(settings, "Database", setting.database);
    SetText(settings, "User", setting.user);
    // Written on each save so that the URL matches the fields; no password is passed, so none
    // reaches the settings file.
    SetText(settings, archive::kArchiveUrlKey, archive::UrlOfSetting(setting));
}

std::string DesktopArchiveUrl() {
    // A key that was never saved reads as an empty string, not as nullopt.
    const std::string setting = Text(QSettings(), archive::kArchiveUrlKey);
    return archive::ChooseArchiveUrl({"", std::getenv("VELTA_ARCHIVE"), setting,
                                      std::getenv("XDG_DATA_HOME"), std::getenv("HOME")});
}
