// The shared atomic write against links planted by another user, files shared through their
// group and names as long as a name may be.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/AtomicFile.h"
#include "acquisition/DataFile.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;
constexpr gid_t kSharedGroup = 4242;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct stat Lstat(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// Runs `check` in a child process that is `uid` with group `gid` and the supplementary
// `groups`; true when it held there.
template <typename Check>
bool HoldsAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, Check check) {
    const pid_t child = fork();
    if (child == 0) {
        const bool became =
            setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
        _exit(became && check() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velta-atomic-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms::all);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Files other users made need a second user: only the superuser can hand files over.
    void RequireOwnerChanges() {
        const fs::path probe = dir_ / "owner-probe";
        Spit(probe, "");
        const bool changed = lchown(probe.c_str(), kOtherUser, kOtherGroup) == 0;
        fs::remove(probe);
        if (!changed) GTEST_SKIP() << "this process cannot give files to another user";
    }

    fs::path MakeFolder(const std::string& name, fs::perms perms, uid_t owner) {
        const fs::path folder = dir_ / name;
        fs::create_directory(folder);
        fs::permissions(folder, perms);
        EXPECT_EQ(lchown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
        return folder;
    }

    std::vector<fs::path> Entries(const fs::path& folder) const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// A link is followed where the kernel's protected-links rule follows one, whatever this
// machine's own setting is; otherwise the save changes nothing and names the link.
TEST_F(AtomicFileTest, FollowsALinkOnlyWhereTheKernelsRuleWould) {
    RequireOwnerChanges();
    const fs::perms shared = fs::perms::all | fs::perms::sticky_bit;
    struct Case {
        const char* name;
        fs::perms folderPerms;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const uid_t me = geteuid();
    const Case cases[] = {
        {"another user's link in a sticky shared folder", shared, me, kOtherUser, false},
        {"my own link in a sticky shared folder", shared, kOtherUser, me, true},
        {"the folder owner's link in a sticky shared folder", shared, kOtherUser, kOtherUser, true},
        {"another user's link in a shared folder without sticky bit", fs::perms::all, me,
         kOtherUser, true},
        {"another user's link in a sticky folder only its owner writes",
         fs::perms::owner_all | fs::perms::sticky_bit, me, kOtherUser, true},
    };
    for (const Case& c : cases) {
        const fs::path thesis = dir_ / "thesis.txt";
        Spit(thesis, "my thesis");
        const fs::path folder = MakeFolder("shared", c.folderPerms, c.folderOwner);
        const fs::path link = folder / "job.txt";
        fs::create_symlink(thesis, link);
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);

        const AtomicWriteResult result = WriteFileAtomically(link, "new data");
        if (c.followed) {
            EXPECT_EQ(result.status, AtomicWriteStatus::Written) << c.name;
            EXPECT_EQ(Slurp(thesis), "new data") << c.name;
        } else {
            EXPECT_EQ(result.status, AtomicWriteStatus::UntrustedLink) << c.name;
            EXPECT_EQ(result.untrustedLink, link) << c.name;
            EXPECT_EQ(Slurp(thesis), "my thesis") << c.name;
        }
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(Entries(folder), std::vector<fs::path>{link}) << c.name;
        EXPECT_EQ(Entries(dir_), (std::vector<fs::path>{folder, thesis})) << c.name;
        fs::remove_all(folder);
        fs::remove(thesis);
    }
}

// The rule holds for every link on the way: a planted folder link, a link at the end of a
// chain that started with the user's own link, and a dangling link that would create a file.
TEST_F(AtomicFileTest, RefusesAPlantedLinkAnywhereOnTheWay) {
    RequireOwnerChanges();
    const fs::path home = dir_ / "home";
    fs::create_directory(home);
    const fs::path thesis = home / "thesis.txt";
    Spit(thesis, "my thesis");
    const fs::path tmp = MakeFolder("tmp", fs::perms::all | fs::perms::sticky_bit, geteuid());
    const auto plant = [&](const fs::path& target, const fs::path& link, uid_t owner) {
        fs::create_symlink(target, link);
        EXPECT_EQ(lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0);
    };
    plant(home, tmp / "folder", kOtherUser);
    plant(thesis, tmp / "theirs", kOtherUser);
    plant("theirs", tmp / "mine", geteuid());
    plant(home / "new.txt", tmp / "dangling", kOtherUser);
    struct Case {
        fs::path save;
        fs::path refusedAt;
    };
    const Case cases[] = {
        {tmp / "folder" / "thesis.txt", tmp / "folder"},
        {tmp / "mine", tmp / "theirs"},
        {tmp / "dangling", tmp / "dangling"},
    };
    for (const Case& c : cases) {
        const AtomicWriteResult result = WriteFileAtomically(c.save, "new data");
        EXPECT_EQ(result.status, AtomicWriteStatus::UntrustedLink) << c.save;
        EXPECT_EQ(result.untrustedLink, c.refusedAt) << c.save;
    }
    EXPECT_EQ(Slurp(thesis), "my thesis");
    EXPECT_EQ(Entries(home), std::vector<fs::path>{thesis});
}

// The user is told which link was not followed and what to do, and the file stays as it was.
TEST_F(AtomicFileTest, ARefusedLinkIsExplainedToTheUser) {
    RequireOwnerChanges();
    const fs::path thesis = dir_ / "thesis.txt";
    Spit(thesis, "my thesis");
    const fs::path tmp = MakeFolder("tmp", fs::perms::all | fs::perms::sticky_bit, geteuid());
    const fs::path link = tmp / "job.txt";
    fs::create_symlink(thesis, link);
    ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherGroup), 0);

    const SaveResult saved = WriteDataFile(link, ReadingFile{});
    EXPECT_EQ(saved.status, SaveStatus::CannotOpen);
    EXPECT_TRUE(saved.message.starts_with(kCanNotOpenFileText)) << saved.message;
    EXPECT_NE(saved.message.find(L"symbolic link \"" + link.wstring() + L"\", which another user"),
              std::wstring::npos)
        << saved.message;
    EXPECT_TRUE(saved.message.ends_with(L"Save under a name of your own instead."))
        << saved.message;
    EXPECT_EQ(Slurp(thesis), "my thesis");
}

// Replacing a file keeps what the user may keep of its ownership: a member of a shared file's
// group keeps the group, and a save that can keep neither owner nor group says so.
TEST_F(AtomicFileTest, AReplacedFileKeepsItsGroupWhenItsOwnerCannotBeKept) {
    RequireOwnerChanges();
    struct Case {
        const char* name;
        std::vector<gid_t> saverGroups;
        mode_t mode;
        uid_t expectedOwner;
        gid_t expectedGroup;
        bool told;
    };
    const Case cases[] = {
        {"a member of the file's group", {kSharedGroup}, 0660, kOtherUser, kSharedGroup, false},
        {"someone outside the file's group", {}, 0666, kOtherUser, kOtherGroup, true},
    };
    const fs::path path = dir_ / "shared.txt";
    for (const Case& c : cases) {
        Spit(path, "old");
        ASSERT_EQ(chown(path.c_str(), 0, kSharedGroup), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        EXPECT_TRUE(HoldsAs(kOtherUser, kOtherGroup, c.saverGroups, [&] {
            const SaveResult saved = WriteDataFile(path, ReadingFile{});
            const bool told = saved.notice.find(L"could not be kept") != std::wstring::npos &&
                              saved.notice.find(L"group 4242") != std::wstring::npos;
            return saved.Saved() && told == c.told;
        })) << c.name;
        const struct stat info = Lstat(path);
        EXPECT_EQ(info.st_uid, c.expectedOwner) << c.name;
        EXPECT_EQ(info.st_gid, c.expectedGroup) << c.name;
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
        EXPECT_NE(Slurp(path), "old") << c.name;
        fs::remove(path);
    }
}

// The temporary file's name does not grow with the target's, so even a name of the longest
// length a folder allows can be replaced.
TEST_F(AtomicFileTest, AFileWithAsLongANameAsAllowedCanBeReplaced) {
    const long longest = pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 20);
    for (const long length : {longest - 10, longest}) {
        const fs::path path = dir_ / std::string(static_cast<std::size_t>(length), 'n');
        Spit(path, "old");
        const AtomicWriteResult result = WriteFileAtomically(path, "new");
        EXPECT_EQ(result.status, AtomicWriteStatus::Written) << length;
        EXPECT_EQ(Slurp(path), "new") << length;
        EXPECT_EQ(Entries(dir_), std::vector<fs::path>{path}) << length;
        fs::remove(path);
    }
}

}  // namespace
