/*
 * Checks how the address of an archive is built, stored and chosen. A setting and a password
 * become a file path or a postgresql URL, a URL is read back out of the text of a settings file,
 * and one URL is picked from several competing sources. The tests call plain functions with
 * literal input and never open an archive, so the hosts and folders named need not exist.
 */
#include <gtest/gtest.h>

#include "archive/ArchiveSetting.h"
#include "archive/DesktopSettingsFile.h"
#include "archive/OpenArchive.h"

namespace archive {
namespace {

// An empty string stands for a part that is left out of the URL; the service comes last with a
// default because a single case needs it.
ArchiveSetting Shared(std::string host, std::string port, std::string database, std::string user,
                      std::string service = {}) {
    ArchiveSetting setting;
    setting.place = ArchiveSetting::Place::Shared;
    setting.host = std::move(host);
    setting.port = std::move(port);
    setting.database = std::move(database);
    setting.user = std::move(user);
    setting.service = std::move(service);
    return setting;
}

TEST(ArchiveSetting, EveryFieldIsEncodedSoNoneCanSpeakForAnother) {
    struct Case {
        ArchiveSetting setting;
        std::string password;
        std::string url;
    };
    ArchiveSetting local;
    local.file = "/home/a/my archive.sqlite";
    // The password p@ss:/?w must come out as p%40ss%3A%2F%3Fw, since a bare @ or / would end the
    // user part early. A local setting yields its path untouched, space included, and drops the
    // password.
    const Case cases[] = {
        {local, "ignored", "/home/a/my archive.sqlite"},
        {ArchiveSetting{}, "", ""},
        {Shared("db.example", "5432", "velta", "ann"), "",
         "postgresql://ann@db.example:5432/velta"},
        {Shared("db", "", "velta", "ann"), "p@ss:/?w",
         "postgresql://ann:p%40ss%3A%2F%3Fw@db/velta"},
        // A database name cannot smuggle in options, a host cannot name a user.
        {Shared("evil@other", "", "x?sslmode=disable&host=h", ""), "",
         "postgresql://evil%40other/x%3Fsslmode%3Ddisable%26host%3Dh"},
        {Shared("/run/postgresql", "", "velta", ""), "", "postgresql://%2Frun%2Fpostgresql/velta"},
        {Shared("", "", "", "", "plant a"), "", "postgresql:///?service=plant%20a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlOfSetting(c.setting, c.password), c.url) << c.url;
    }
}

TEST(DesktopSettingsFile, TheUrlIsReadAsTheSettingsStoreWritesIt) {
    struct Case {
        const char* file;
        std::optional<std::string> url;
    };
    // An escape holds a code point and the result is UTF-8: the text \xe5 becomes the two bytes C3
    // A5, while bytes that are already UTF-8 pass through. Url counts only inside the [Archive]
    // group.
    const Case cases[] = {
        {"[General]\nApplicationLook=210\n\n[Archive]\nPlace=0\nUrl=/data/a.sqlite\n",
         "/data/a.sqlite"},
        {"[Archive]\r\nUrl=\"postgresql://ann@db/velta?service=x\"\r\n",
         "postgresql://ann@db/velta?service=x"},
        {"[Archive]\nUrl=\"C:\\\\a \\\"b\\\" \"\n", "C:\\a \"b\" "},
        // A hex digit after a \x escape is escaped too, as it would run on into the number.
        {"[Archive]\nUrl=/d/\\xe5\\x66/\xc3\xa9t\xc3\xa9\n", "/d/\xc3\xa5\x66/\xc3\xa9t\xc3\xa9"},
        {"[Archive]\nUrl=@@at\n", "@at"},
        {"[Other]\nUrl=/not/this\n[Archive]\nPlace=1\n", std::nullopt},
        {"Url=/outside/any/group\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ArchiveUrlInSettings(c.file), c.url) << c.file;
    }
}

TEST(DesktopSettingsFile, TheSettingsFileFollowsTheXdgConfigFolder) {
    EXPECT_EQ(DesktopSettingsPath("/x/cfg", "/home/a"),
              "/x/cfg/Local AppWizard-Generated Applications/Velta.conf");
    // A relative config folder is treated like an unset one, so the path falls back to .config
    // under the home folder.
    EXPECT_EQ(DesktopSettingsPath("relative", "/home/a"),
              "/home/a/.config/Local AppWizard-Generated Applications/Velta.conf");
    EXPECT_EQ(DesktopSettingsPath(nullptr, "/home/a"),
              "/home/a/.config/Local AppWizard-Generated Applications/Velta.conf");
    EXPECT_EQ(ArchiveUrlInSettingsFile("/nonexistent/Velta.conf"), std::nullopt);
}

TEST(ChooseArchiveUrl, OptionThenEnvironmentThenSettingThenDefault) {
    const std::string setting = "postgresql://db/velta";
    EXPECT_EQ(ChooseArchiveUrl({"/o.sqlite", "/e.sqlite", setting, "/xdg", "/h"}), "/o.sqlite");
    EXPECT_EQ(ChooseArchiveUrl({"", "/e.sqlite", setting, "/xdg", "/h"}), "/e.sqlite");
    EXPECT_EQ(ChooseArchiveUrl({"", "", setting, "/xdg", "/h"}), setting);
    // A null environment value and an empty saved setting both count as not given, which lets the
    // choice fall through to the default file.
    EXPECT_EQ(ChooseArchiveUrl({"", nullptr, std::string(), "/xdg", "/h"}),
              "/xdg/velta/archive.sqlite");
    EXPECT_EQ(ChooseArchiveUrl({"", nullptr, std::nullopt, "rel", "/h"}),
              "/h/.local/share/velta/archive.sqlite");
}

}  // namespace
}  // namespace archive
