// What each velta-cli command loads: only `report` (the painter) brings in Qt, only the part of
// it it uses, and only a PostgreSQL archive brings in libpq, so the others start as fast as a
// plain program (a download sends its request as soon as the process has started). The dynamic
// loader's own report (LD_DEBUG=libs) lists every library it starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"
#include "tools/tests/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// The libraries the loader started for velta-cli with `args`, by name: "libQt6Core", "libpq".
std::set<std::string> LibrariesLoaded(const std::vector<std::string>& args) {
    ::setenv("LD_DEBUG", "libs", 1);
    const ProgramResult result = RunProgram(ToolPath("velta-cli"), args);
    ::unsetenv("LD_DEBUG");
    std::set<std::string> loaded;
    const std::string marker = "calling init: ";
    for (std::size_t at = result.err.find(marker); at != std::string::npos;
         at = result.err.find(marker, at + 1)) {
        const std::size_t end = result.err.find('\n', at);
        const std::string name =
            fs::path(result.err.substr(at + marker.size(), end - at - marker.size())).filename();
        loaded.insert(name.substr(0, name.find('.')));
    }
    return loaded;
}

std::set<std::string> QtLibrariesLoaded(const std::vector<std::string>& args) {
    std::set<std::string> qt;
    for (const std::string& name : LibrariesLoaded(args)) {
        if (name.starts_with("libQt6")) qt.insert(name);
    }
    return qt;
}

class LoadedLibraries : public testing::Test {
  protected:
    void SetUp() override {
        folder_.Write("job.txt", DataFileBytes({{{1, 0}, "12.3"}, {{2, 5}, "9.8"}}));
    }

    std::string Path(const char* name) const { return folder_ / name; }

  private:
    ScratchFolder folder_{"libraries"};
};

TEST_F(LoadedLibraries, CommandsWithoutPainterLoadNoQt) {
    const std::vector<std::vector<std::string>> commands = {
        {"--version"},
        {"--help"},
        {"download", "--port", Path("no-such-port"), "--output", Path("download.txt")},
        {"show", Path("job.txt")},
        {"export", Path("job.txt"), "--output", Path("job.xls")},
        {"archive", "--archive", Path("archive.sqlite"), "list"},
    };
    for (const auto& args : commands) {
        const std::set<std::string> loaded = LibrariesLoaded(args);
        EXPECT_THAT(loaded, testing::Each(testing::Not(testing::StartsWith("libQt6"))))
            << args.front();
        EXPECT_FALSE(loaded.contains("libpq")) << args.front();
        EXPECT_FALSE(loaded.contains("velta-archive-postgres")) << args.front();
        EXPECT_FALSE(loaded.contains("libxlsxwriter")) << args.front();
    }
    EXPECT_TRUE(fs::exists(Path("job.xls")));
}

TEST_F(LoadedLibraries, ReportLoadsThePainterButNoWidgets) {
    const auto loaded = QtLibrariesLoaded({"report", Path("job.txt"), "--output", Path("job.pdf")});
    EXPECT_TRUE(loaded.contains("libQt6Gui"));
    EXPECT_FALSE(loaded.contains("libQt6Widgets"));
    EXPECT_TRUE(fs::exists(Path("job.pdf")));
}

}  // namespace
