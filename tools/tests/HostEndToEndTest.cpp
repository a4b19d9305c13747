// brx2com-host serving a simulated cable on a pseudo-terminal, used by the real velta-cli and by
// the test as a terminal program: downloads equal gauge-sim's, failures are told, settings
// reach the chip, data passes both ways, and the driver leaves nothing behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLeakReport = "left something behind";
constexpr int kExitUnplugged = 3;

class HostEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = fs::temp_directory_path() / ("host-e2e-" + std::to_string(::getpid()) + name);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        if (host_) {
            const ProgramResult stopped = host_->Stop();
            EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
            EXPECT_THAT(stopped.err, Not(HasSubstr(kLeakReport)));
        }
        fs::remove_all(folder_);
    }

    // Starts the host; returns its terminal's path.
    std::string StartHost(const std::vector<std::string>& options) {
        host_ = std::make_unique<BackgroundProgram>(ToolPath("brx2com-host"), options);
        const std::string terminal = host_->FirstLine();
        EXPECT_THAT(terminal, HasSubstr("/dev/pts/")) << "brx2com-host printed no terminal";
        return terminal;
    }
    ProgramResult Download(const std::string& port, const fs::path& output,
                           std::vector<std::string> options) {
        options.insert(options.begin(), {"download", "--port", port, "--output", output.string()});
        return RunProgram(ToolPath("velta-cli"), options);
    }

    fs::path folder_;
    std::unique_ptr<BackgroundProgram> host_;
};

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct Format {
    const char* units;
    const char* resolution;
};

void PrintTo(const Format& format, std::ostream* out) {
    *out << format.units << '/' << format.resolution;
}

class HostDownloads : public HostEndToEnd, public ::testing::WithParamInterface<Format> {};

// The full 1005-byte reply at 9600 baud through the driver gives the file a direct download
// from gauge-sim gives.
TEST_P(HostDownloads, TheDataFileEqualsADirectDownloadFromGaugeSim) {
    const std::vector<std::string> format = {"--units", GetParam().units, "--resolution",
                                             GetParam().resolution};
    BackgroundProgram gauge(ToolPath("gauge-sim"), {"--demo", "full", "--no-pacing"});
    const ProgramResult direct = Download(gauge.FirstLine(), folder_ / "direct.txt", format);
    ASSERT_EQ(direct.exitCode, 0) << direct.err;

    const std::string terminal = StartHost({"--sim", "--gauge", "full"});
    const ProgramResult through = Download(terminal, folder_ / "through.txt", format);
    ASSERT_EQ(through.exitCode, 0) << through.err;
    EXPECT_THAT(through.out, HasSubstr("500 readings"));
    EXPECT_EQ(ReadFile(folder_ / "through.txt"), ReadFile(folder_ / "direct.txt"));
}

INSTANTIATE_TEST_SUITE_P(UnitsAndResolutions, HostDownloads,
                         ::testing::Values(Format{"mm", "high"}, Format{"mm", "low"},
                                           Format{"in", "high"}, Format{"in", "low"}),
                         [](const auto& info) {
                             return std::string(info.param.units) + "_" + info.param.resolution;
                         });

// gauge-sim's own terminal at the far end of the cable (--serial-device): the download through
// the host equals one straight from it.
TEST_F(HostEndToEnd, AnotherSerialDeviceAtTheFarEnd) {
    BackgroundProgram gauge(ToolPath("gauge-sim"), {"--demo", "standard", "--no-pacing"});
    const std::string gaugeDevice = gauge.FirstLine();
    const ProgramResult direct = Download(gaugeDevice, folder_ / "direct.txt", {"--units", "mm"});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const std::string terminal = StartHost({"--sim", "--serial-device", gaugeDevice});
    const ProgramResult through = Download(terminal, folder_ / "through.txt", {"--units", "mm"});
    ASSERT_EQ(through.exitCode, 0) << through.err;
    EXPECT_EQ(ReadFile(folder_ / "through.txt"), ReadFile(folder_ / "direct.txt"));
}

// One program after another: the port opens and closes with each.
TEST_F(HostEndToEnd, ThePortServesOneProgramAfterAnother) {
    const std::string terminal = StartHost({"--sim", "--verbose"});
    for (const char* units : {"mm", "in"}) {
        const ProgramResult result = Download(terminal, folder_ / "data.txt", {"--units", units});
        ASSERT_EQ(result.exitCode, 0) << units << ": " << result.err;
    }
    EXPECT_TRUE(host_->WaitForError("COM1: closed\n"));
    const ProgramResult stopped = host_->Stop();
    host_.reset();
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_EQ(Occurrences(stopped.err, "COM1: opened at 9600 8N1\n"), 2) << stopped.err;
    EXPECT_EQ(Occurrences(stopped.err, "COM1: closed\n"), 2) << stopped.err;
    EXPECT_THAT(stopped.err, Not(HasSubstr(kLeakReport)));
}

struct Failure {
    const char* name;
    std::vector<std::string> hostOptions;
    std::vector<std::string> downloadOptions;
    std::string message;
    int hostExit;
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class HostDownloadFailures : public HostEndToEnd, public ::testing::WithParamInterface<Failure> {};

// velta-cli tells what happened and writes nothing; the host ends (or stops) without a leak.
TEST_P(HostDownloadFailures, AreToldAndLeaveNothing) {
    std::vector<std::string> options = {"--sim", "--gauge", "full"};
    options.insert(options.end(), GetParam().hostOptions.begin(), GetParam().hostOptions.end());
    const std::string terminal = StartHost(options);
    const fs::path output = folder_ / "data.txt";
    const ProgramResult result = Download(terminal, output, GetParam().downloadOptions);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_FALSE(fs::exists(output));
    const ProgramResult host = GetParam().hostExit == 0 ? host_->Stop() : host_->Wait();
    host_.reset();
    EXPECT_EQ(host.exitCode, GetParam().hostExit) << host.err;
    EXPECT_THAT(host.err, Not(HasSubstr(kLeakReport)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostDownloadFailures,
    ::testing::Values(Failure{"SilentGauge", {"--silent"}, {"--timeout", "1"}, "did not answer", 0},
                      Failure{"CablePulled",
                              {"--pull-after", "300"},
                              {},
                              "the connection to the gauge was lost",
                              kExitUnplugged}),
    [](const auto& info) { return std::string(info.param.name); });

// The test as a terminal program: holds the terminal open in raw mode.
class Terminal {
  public:
    explicit Terminal(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int Fd() const { return fd_; }
    bool SetRaw(speed_t speed, bool rtsCts) {
        termios settings{};
        if (tcgetattr(fd_, &settings) != 0) return false;
        cfmakeraw(&settings);
        cfsetspeed(&settings, speed);
        if (rtsCts) settings.c_cflag |= CRTSCTS;
        return tcsetattr(fd_, TCSANOW, &settings) == 0;
    }

  private:
    int fd_;
};

// stty on the terminal reaches the chip as its line coding. A pseudo-terminal holds only 8 data
// bits without parity: stty is told so, and the chip keeps what the terminal holds.
TEST_F(HostEndToEnd, SttySettingsArriveAtTheChip) {
    const std::string terminal = StartHost({"--sim", "--loop-back", "--verbose"});
    Terminal program(terminal);
    ASSERT_GE(program.Fd(), 0);
    ASSERT_TRUE(host_->WaitForError("opened at 9600 8N1"));
    const ProgramResult set =
        RunProgram("/bin/stty", {"-F", terminal, "19200", "cstopb", "crtscts"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_TRUE(
        host_->WaitForError("line 19200 8N2, RTS/CTS flow control; the chip reports 19200 8N2\n"));
    const ProgramResult refused =
        RunProgram("/bin/stty", {"-F", terminal, "38400", "cs7", "parenb"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("unable to perform all requested operations"));
    EXPECT_TRUE(
        host_->WaitForError("line 38400 8N2, RTS/CTS flow control; the chip reports 38400 8N2\n"));
    // Rate 0 hangs up: DTR goes off, and on again with the next rate. (stty reports a failure
    // for rate 0 on a pseudo-terminal though the terminal takes it.)
    RunProgram("/bin/stty", {"-F", terminal, "0"});
    EXPECT_TRUE(host_->WaitForError("DTR off (rate 0)\n"));
    ASSERT_EQ(RunProgram("/bin/stty", {"-F", terminal, "9600"}).exitCode, 0);
    EXPECT_TRUE(host_->WaitForError("DTR on\nbrx2com-host: COM1: line 9600 8N2"));
}

std::vector<std::uint8_t> Pattern(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t((i * 131) ^ (i >> 8));
    return bytes;
}

// 1 MiB through the terminal, the driver and a loop-back plug at 921600 baud, byte for byte.
TEST_F(HostEndToEnd, OneMebibyteComesBackThroughALoopBackAt921600) {
    const std::string terminal = StartHost({"--sim", "--loop-back"});
    Terminal program(terminal);
    ASSERT_TRUE(program.SetRaw(B921600, true));
    const auto sent = Pattern(1024 * 1024);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < sent.size()) {
            const ssize_t count = ::write(program.Fd(), sent.data() + done,
                                          std::min<std::size_t>(4096, sent.size() - done));
            if (count <= 0) return;
            done += static_cast<std::size_t>(count);
        }
    });
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> buffer(65536);
    while (received.size() < sent.size()) {
        pollfd readable{program.Fd(), POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0) break;  // 5 s without a byte: lost
        const ssize_t count = ::read(program.Fd(), buffer.data(), buffer.size());
        if (count <= 0) break;
        received.insert(received.end(), buffer.begin(), buffer.begin() + count);
    }
    writer.join();
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

// Every way of being told to stop (the terminal closing sends SIGHUP) withdraws the link and
// runs the driver's removal and check; a program holding the port sees it close.
TEST_F(HostEndToEnd, EveryStopSignalWithdrawsTheLinkAndChecksTheDriver) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path link = folder_ / "ttyBRX0";
        const std::string terminal = StartHost({"--sim", "--verbose", "--link", link.string()});
        EXPECT_EQ(fs::read_symlink(link).string(), terminal);
        const int program = ::open(link.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(program, 0);
        EXPECT_TRUE(host_->WaitForError("COM1: opened"));
        const ProgramResult stopped = host_->StopWith(signal);
        host_.reset();
        ::close(program);
        EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
        EXPECT_THAT(stopped.err, HasSubstr("COM1: closed"));
        EXPECT_THAT(stopped.err, Not(HasSubstr(kLeakReport)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    }
}

// Without a real cable the host says so; options of one cable kind are refused for the other.
TEST(HostCommandLine, TellsWhatIsWrongAndExitsNonZero) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> anyOf;  // the message holds one of these
    } cases[] = {
        {{"--usb"}, 1, {"No cable found", "The USB library could not start"}},
        {{"--list"}, 1, {"No cable found", "The USB library could not start"}},
        {{"--usb", "--device", "001:099"},
         1,
         {"No USB device at bus 001 address 099", "The USB library could not start"}},
        {{"--sim", "--list"}, 2, {"are for a real cable (--usb)"}},
        {{"--usb", "--gauge", "full"}, 2, {"are for a simulated cable (--sim)"}},
        {{"--sim", "--loop-back", "--silent"}, 2, {"faults of the gauge"}},
        {{"--device", "1:2:3"}, 2, {"invalid value \"1:2:3\" for --device"}},
        {{"--sim", "--gauge", "/nonexistent/readings.txt"}, 1, {"/nonexistent/readings.txt"}},
        {{"--sim", "--serial-device", "/nonexistent/tty"}, 1, {"/nonexistent/tty"}},
    };
    for (const auto& c : cases) {
        const ProgramResult result = RunProgram(ToolPath("brx2com-host"), c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(std::any_of(c.anyOf.begin(), c.anyOf.end(), [&](const std::string& text) {
            return result.err.find(text) != std::string::npos;
        })) << result.err;
        EXPECT_THAT(result.err, Not(HasSubstr(kLeakReport)));
    }
}
}  // namespace
