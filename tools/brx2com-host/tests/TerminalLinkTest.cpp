// --link PATH: only a free name or an earlier run's link to a pseudo-terminal is taken, a
// folder any user may write to needs --link-anywhere, and at the end only our own link goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tools/brx2com-host/TerminalLink.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Used purely as link text: the tests compare where a link points and do not open the target.
constexpr char kTerminal[] = "/dev/pts/901";

std::string Slurp(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a new folder that only its owner may use, so the check for shared folders stays
// quiet until a test opens the folder up.
class TerminalLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the string must be writable and holds
        // the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "terminal-link-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // With an error code, read_symlink returns an empty path instead of throwing when the name is
    // missing or is no link. Files and folders can therefore go through the same before-and-after
    // comparison as links.
    std::string Target(const fs::path& link) const {
        std::error_code error;
        return fs::read_symlink(link, error).string();
    }

    fs::path dir_;
};

TEST_F(TerminalLinkTest, TakesAFreeNameOrAnEarlierRunsLinkAndRefusesAnythingElse) {
    const fs::path name = dir_ / "ttyBRX0";
    const struct {
        const char* what;
        std::function<void()> plant;
        bool taken;
        const char* told;
    } cases[] = {
        {"a free name", [] {}, true, ""},
        {"an earlier run's link", [&] { fs::create_symlink("/dev/pts/7", name); }, true, ""},
        {"a regular file", [&] { std::ofstream(name) << "thesis"; }, false, "a regular file"},
        {"a link to a file", [&] { fs::create_symlink("/etc/hostname", name); }, false,
         "a symbolic link to /etc/hostname"},
        {"a link that only looks like a terminal",
         [&] { fs::create_symlink("/dev/pts/../sda", name); }, false,
         "a symbolic link to /dev/pts/../sda"},
        {"a folder", [&] { fs::create_directory(name); }, false, "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        // symlink_status looks at the name itself and not at what it points to, so a link whose
        // target does not exist still counts as present.
        const fs::file_status before = fs::symlink_status(name);
        const std::string targetBefore = Target(name);
        {
            // The inner scope ends the link object before the checks that follow it, which depend
            // on what its destructor removed.
            TerminalLink link;
            EXPECT_EQ(link.Offer(name.string(), kTerminal, false), c.taken) << link.Error();
            if (c.taken) {
                EXPECT_EQ(Target(name), kTerminal);
            } else {
                EXPECT_THAT(link.Error(),
                            HasSubstr("cannot offer the terminal as " + name.string()));
                EXPECT_THAT(link.Error(), HasSubstr(c.told));
                EXPECT_EQ(fs::symlink_status(name).type(), before.type());
                EXPECT_EQ(Target(name), targetBefore);
            }
        }
        // Type and target say nothing about content, so a refused file is also read back to show
        // that it was not emptied or rewritten.
        if (!c.taken && fs::is_regular_file(fs::symlink_status(name))) {
            EXPECT_EQ(Slurp(name), "thesis");
        }
        // Ours went with the link object, what was refused stays.
        EXPECT_EQ(fs::exists(fs::symlink_status(name)), !c.taken);
        // Counting the folder's entries also catches a leftover under some other name: none may
        // remain after a taken name, and just the planted entry after a refusal.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()),
                  c.taken ? 0 : 1);
        fs::remove_all(name);
    }
}

// Another user could take a name in /tmp before the host and point it at their own terminal.
TEST_F(TerminalLinkTest, AFolderAnyUserMayWriteToNeedsConsent) {
    // The modes are 0777 and 1777, the second being what /tmp usually has. The sticky bit stops
    // others from deleting a link but not from taking the name first, so it does not lift the
    // refusal.
    for (const fs::perms shared : {fs::perms::all, fs::perms::all | fs::perms::sticky_bit}) {
        fs::permissions(dir_, shared);
        const fs::path name = dir_ / "ttyBRX0";
        TerminalLink refused;
        EXPECT_FALSE(refused.Offer(name.string(), kTerminal, false));
        EXPECT_THAT(refused.Error(), HasSubstr("any user may write to its folder"));
        EXPECT_THAT(refused.Error(), HasSubstr("$XDG_RUNTIME_DIR/ttyBRX0"));
        EXPECT_THAT(refused.Error(), HasSubstr("--link-anywhere"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(name)));

        // Same name and folder, with consent as the one difference. Its link goes at the end of
        // the round, so the second mode starts with a free name again.
        TerminalLink meant;
        EXPECT_TRUE(meant.Offer(name.string(), kTerminal, true)) << meant.Error();
        EXPECT_EQ(Target(name), kTerminal);
    }
}

// What stands at the name when the host ends may be someone else's by then.
TEST_F(TerminalLinkTest, AtTheEndOnlyALinkToOurTerminalIsRemoved) {
    const fs::path name = dir_ / "ttyBRX0";
    const struct {
        const char* what;
        std::function<void()> replace;
        bool removed;
    } cases[] = {
        {"still ours", [] {}, true},
        {"a file put there since",
         [&] {
             fs::remove(name);
             std::ofstream(name) << "thesis";
         },
         false},
        {"another run's link",
         [&] {
             fs::remove(name);
             // Also a link to a pseudo-terminal, and one digit away from ours, so the target
             // itself has to be compared; being a link of the right kind is not enough.
             fs::create_symlink("/dev/pts/902", name);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalLink link;
        ASSERT_TRUE(link.Offer(name.string(), kTerminal, false)) << link.Error();
        c.replace();
        // Called by hand so the outcome can be checked while the object lives; its destructor runs
        // later, when the name has been cleared.
        link.Withdraw();
        EXPECT_EQ(fs::exists(fs::symlink_status(name)), !c.removed);
        // Clears what was rightly left in place, because a regular file there would make the next
        // Offer fail. When nothing is left, remove just returns false.
        fs::remove(name);
    }
}

}  // namespace
