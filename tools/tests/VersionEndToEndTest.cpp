// Every program reports the project's one version, and answers --version and --help on a
// terminal without a display (how help2man makes the manual pages at build time).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "VeltaVersion.h"
#include "tools/tests/ChildProcess.h"

namespace {

using testing::StartsWith;

// Takes the display away from the programs this test starts, and gives it back afterwards.
class NoDisplay : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(NoDisplay, EveryProgramPrintsTheProjectVersion) {
    for (const std::string program : {"Velta", "velta-cli", "gauge-sim", "brx2com-host"}) {
        const ProgramResult result = RunProgram(ToolPath(program), {"--version"});
        EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
        EXPECT_EQ(result.out, program + " " + kVeltaVersion + "\n");
    }
}

TEST_F(NoDisplay, EveryProgramPrintsItsUsage) {
    const struct {
        const char* program;
        const char* usage;
    } cases[] = {
        {"Velta", "Usage: Velta [options] [FILE]\n"},
        {"velta-cli", "Usage: velta-cli download --port DEVICE"},
        {"gauge-sim", "Usage: gauge-sim [OPTIONS]\n"},
        {"brx2com-host", "Usage: brx2com-host [OPTIONS]\n"},
    };
    for (const auto& [program, usage] : cases) {
        const ProgramResult result = RunProgram(ToolPath(program), {"--help"});
        EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
        EXPECT_THAT(result.out, StartsWith(usage)) << program;
    }
}

}  // namespace
