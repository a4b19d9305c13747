// gauge-sim on a pseudo-terminal, velta-cli download from it, and the data file it writes,
// compared byte for byte with one built here from the readings the gauge holds.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "acquisition/SerialLockFile.h"
#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

using Memory = std::array<std::vector<std::int16_t>, 5>;
using TextOf = std::function<std::string(std::int16_t)>;

std::string Printf(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Readings are whole hundredths of a millimetre: 1234 is 12.34 mm, so the four functions give
// "12.34", "12.3", "0.486" and "0.49" (12.34 / 25.4 = 0.4858).
std::string Millimetres2(std::int16_t v) { return Printf("%.2f", v / 100.0); }
std::string Millimetres1(std::int16_t v) { return Printf("%.1f", v / 100.0); }
std::string Inches3(std::int16_t v) { return Printf("%.3f", v / 100.0 / 25.4); }
std::string Inches2(std::int16_t v) { return Printf("%.2f", v / 100.0 / 25.4); }

// A data file as the program lays it out: each file's texts from row 0, "(CLR)" below them,
// then an empty job header.
std::string ExpectedDataFile(const Memory& memory, const TextOf& text) {
    PlacedReadings placed;
    for (std::size_t f = 0; f < memory.size(); ++f) {
        // Rows from 100 on are dropped, because a data file has no place for them; the test with
        // longer files relies on it.
        for (std::size_t row = 0; row < memory[f].size() && row < 100; ++row) {
            placed[{static_cast<int>(f) + 1, static_cast<int>(row)}] = text(memory[f][row]);
        }
    }
    return DataFileBytes(placed);
}

// Negative, zero, extreme and rounding-sensitive readings, a full file and an empty one.
Memory GaugeMemory() {
    Memory memory;
    // In inches -5 is -0.00197, which gives "-0.002" at three places and "-0.00" at two, so the
    // minus sign must survive rounding to zero. -32768 and 32767 are the ends of the 16-bit range.
    memory[0] = {1234, 100, -100, -32768, 32767, 0, 5, -5, 127, 1, 635, 952};
    for (int i = 0; i < 100; ++i) memory[1].push_back(static_cast<std::int16_t>(400 + 7 * i));
    // memory[2] stays empty. 1270 is exactly half an inch and 1269 is 0.4996 in, so both read
    // "0.500" in inches at three places, while they differ in millimetres at two places.
    memory[3] = {1270, 1269};
    for (int i = 0; i < 60; ++i) memory[4].push_back(static_cast<std::int16_t>(-300 + 13 * i));
    return memory;
}

std::size_t ReplyLength(const Memory& memory) {
    // Five count bytes, then two bytes per reading: the 174 readings of GaugeMemory make 5 + 2 *
    // 174 = 353, the total that the "Truncated" case below quotes.
    std::size_t length = 5;
    for (const auto& file : memory) length += 2 * file.size();
    return length;
}

// Gives each test its own folder with a gauge file, a place for the download and a gauge started
// on demand. The usual path is StartGauge, Download with the device path it returned, then a
// comparison of output_ with ExpectedDataFile for memory_. A test that wants other readings calls
// UseMemory before StartGauge.
class DownloadEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = test->name();
        // A parameterised test's name contains a slash, as before "mm_high", which would otherwise
        // split the folder name into two levels.
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ =
            fs::temp_directory_path() / ("velta-e2e-" + std::to_string(::getpid()) + "-" + name);
        fs::create_directories(folder_);
        gaugeFile_ = folder_ / "gauge.txt";
        output_ = folder_ / "download.txt";
        UseMemory(GaugeMemory());
    }
    // The gauge may still be running here; it is stopped afterwards, when the fixture and with it
    // gauge_ is destroyed.
    void TearDown() override { fs::remove_all(folder_); }

    // The readings the gauge is started with, stored as a data file in millimetres.
    void UseMemory(const Memory& memory) {
        memory_ = memory;
        // Two decimals in millimetres hold a hundredth exactly, so the file loses nothing of the
        // readings, whatever units a download asks for. The temporary stream closes at the end of
        // the statement, so the file is complete before a program reads it.
        std::ofstream(gaugeFile_, std::ios::binary) << ExpectedDataFile(memory_, Millimetres2);
    }

    // Starts a gauge holding memory_ with the given extra options; returns its device path.
    std::string StartGauge(std::vector<std::string> options) {
        options.insert(options.begin(), {"--file", gaugeFile_.string()});
        gauge_ = std::make_unique<BackgroundProgram>(ToolPath("gauge-sim"), options);
        const std::string device = gauge_->FirstLine();
        // EXPECT rather than ASSERT, since the ASSERT macros can only be used in functions
        // returning void; the test goes on with whatever was printed.
        EXPECT_THAT(device, HasSubstr("/dev/")) << "gauge-sim printed no device path";
        return device;
    }

    ProgramResult Download(const std::string& device, std::vector<std::string> options = {}) {
        options.insert(options.begin(),
                       {"download", "--port", device, "--output", output_.string()});
        return RunProgram(ToolPath("velta-cli"), options);
    }

    // One newline in all of standard error means a single-line message; the device must be named
    // just as it was passed in.
    void ExpectFailedWithoutFile(const ProgramResult& result, const std::string& device) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, HasSubstr(device));
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(output_));
    }

    Memory memory_;
    fs::path folder_;
    fs::path gaugeFile_;
    fs::path output_;
    // Held by pointer because constructing a BackgroundProgram starts it, and it cannot be copied
    // or moved.
    std::unique_ptr<BackgroundProgram> gauge_;
};

struct FormatCase {
    const char* units;
    const char* resolution;
    TextOf text;
};

void PrintTo(const FormatCase& format, std::ostream* out) {
    *out << format.units << '/' << format.resolution;
}

class DownloadFormats : public DownloadEndToEnd,
                        public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DownloadFormats, WritesTheReadingsInTheChosenUnitsAndResolution) {
    const std::string device = StartGauge({"--no-pacing"});
    const ProgramResult result =
        Download(device, {"--units", GetParam().units, "--resolution", GetParam().resolution});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(output_), ExpectedDataFile(memory_, GetParam().text));
    // 12 + 100 + 0 + 2 + 60 = 174; FILE03 is the empty file, which must still be listed.
    EXPECT_THAT(result.out, AllOf(HasSubstr("174 readings"), HasSubstr("FILE01: 12"),
                                  HasSubstr("FILE03: 0"), HasSubstr("FILE05: 60")));
}

INSTANTIATE_TEST_SUITE_P(
    UnitsAndResolutions, DownloadFormats,
    ::testing::Values(FormatCase{"mm", "high", Millimetres2}, FormatCase{"mm", "low", Millimetres1},
                      FormatCase{"in", "high", Inches3}, FormatCase{"in", "low", Inches2}),
    [](const auto& info) { return std::string(info.param.units) + "_" + info.param.resolution; });

TEST_F(DownloadEndToEnd, DefaultsToInchesAtHighResolution) {
    const std::string device = StartGauge({"--no-pacing"});
    ASSERT_EQ(Download(device).exitCode, 0);
    EXPECT_EQ(ReadFile(output_), ExpectedDataFile(memory_, Inches3));
}

TEST_F(DownloadEndToEnd, AFullMemoryArrivesWholeAtTheWireRate) {
    Memory full;
    for (std::size_t f = 0; f < full.size(); ++f) {
        for (int row = 0; row < 100; ++row) {
            // 37 and 500 have no common factor, so the 100 values within a file all differ and a
            // lost or swapped reading shows. Row 14 of the second file is 300 + 111 + 518 % 500 =
            // 429, or "4.29".
            full[f].push_back(static_cast<std::int16_t>(300 + 111 * f + (row * 37) % 500));
        }
    }
    UseMemory(full);
    const std::string device = StartGauge({});
    const ProgramResult result = Download(device, {"--units", "mm"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(output_), ExpectedDataFile(full, Millimetres2));
    EXPECT_THAT(result.out, HasSubstr("500 readings"));
}

TEST_F(DownloadEndToEnd, GaugeSimRefusesReadingsItCannotSend) {
    // The limits are those of a 16-bit count of hundredths, -327.68 to 327.67: "-327.69" is one
    // step too low, "400.00" is too high, and "abc" is no number.
    const struct {
        std::string reading;
        std::string message;
    } cases[] = {{"abc", "\"abc\""}, {"400.00", "\"400.00\""}, {"-327.69", "\"-327.69\""}};
    for (const auto& [reading, message] : cases) {
        std::string bytes = ExpectedDataFile(memory_, Millimetres2);
        // The first reading, 1234, is written as two spaces, "12.34" and a line end: 2 + 5 + 2 = 9
        // characters. Each case starts from fresh bytes, so the faults do not add up.
        bytes.replace(bytes.find("  12.34\r\n"), 9, "  " + reading + "\r\n");
        std::ofstream(gaugeFile_, std::ios::binary) << bytes;
        const ProgramResult result =
            RunProgram(ToolPath("gauge-sim"), {"--file", gaugeFile_.string()});
        EXPECT_EQ(result.exitCode, 1) << reading;
        EXPECT_THAT(result.err, AllOf(HasSubstr("FILE01"), HasSubstr(message)));
        EXPECT_EQ(result.out, "") << "no device may be offered for readings it cannot send";
    }
}

// The pause stays far below the second of silence that ends a reply, even when a loaded machine
// holds the gauge up on top of it.
TEST_F(DownloadEndToEnd, PacedReplyWithAShortPauseCompletes) {
    // After 150 bytes, the 5 counts and 145 bytes of readings have gone out, so the pause falls
    // between the two bytes of the 73rd reading.
    const std::string device = StartGauge({"--pause-after", "150", "--pause-ms", "200"});
    const ProgramResult result = Download(device, {"--units", "mm"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(output_), ExpectedDataFile(memory_, Millimetres2));
}

TEST_F(DownloadEndToEnd, PauseLongerThanASecondLeavesTheReplyIncomplete) {
    // The 353-byte reply breaks off at the pause, so anything the gauge sends after 1.6 s must not
    // complete it.
    const std::string device = StartGauge({"--pause-after", "150", "--pause-ms", "1600"});
    const ProgramResult result = Download(device);
    ExpectFailedWithoutFile(result, device);
    EXPECT_THAT(result.err,
                HasSubstr("incomplete: 150 of " + std::to_string(ReplyLength(memory_)) + " bytes"));
}

TEST_F(DownloadEndToEnd, JunkWaitingBeforeTheRequestIsDiscarded) {
    // The whole file is compared, so a single leftover byte taken as part of the reply would shift
    // the counts and show.
    const std::string device = StartGauge({"--no-pacing", "--junk", "37"});
    ASSERT_EQ(Download(device, {"--units", "mm"}).exitCode, 0);
    EXPECT_EQ(ReadFile(output_), ExpectedDataFile(memory_, Millimetres2));
}

TEST_F(DownloadEndToEnd, TheGaugeServesOneClientAfterAnother) {
    const std::string device = StartGauge({"--no-pacing"});
    for (const char* units : {"mm", "in"}) {
        ASSERT_EQ(Download(device, {"--units", units}).exitCode, 0) << units;
    }
    // Both downloads write to output_, so inches here show that the second was served and replaced
    // the first file.
    EXPECT_EQ(ReadFile(output_), ExpectedDataFile(memory_, Inches3));
}

struct FailureCase {
    const char* name;
    std::vector<std::string> gaugeOptions;
    std::vector<std::string> downloadOptions;
    std::string message;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class DownloadFailures : public DownloadEndToEnd,
                         public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailures, ExplainsOnOneLineAndWritesNoFile) {
    const std::string device = StartGauge(GetParam().gaugeOptions);
    const ProgramResult result = Download(device, GetParam().downloadOptions);
    ExpectFailedWithoutFile(result, device);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
}

// 101 bytes are the counts and 48 whole readings, so a cut that falls between readings must be
// noticed too. With only 3 of the 5 count bytes the full length is not yet known, hence "at least
// 5".
INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFailures,
    ::testing::Values(
        FailureCase{"Truncated", {"--no-pacing", "--stop-after", "101"}, {}, "101 of 353 bytes"},
        FailureCase{
            "CountsCutShort", {"--no-pacing", "--stop-after", "3"}, {}, "3 of at least 5 bytes"},
        FailureCase{"Silent", {"--silent"}, {"--timeout", "1"}, "did not answer"},
        FailureCase{
            "HungUp", {"--hang-up-after", "40"}, {}, "the connection to the gauge was lost"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadEndToEnd, AnOutputThatCannotBeWrittenIsReported) {
    const std::string device = StartGauge({"--no-pacing"});
    // Set before Download, which reads output_ when called. ExpectFailedWithoutFile does not fit
    // here, because it looks for the device in the message, while this one must name the file.
    output_ = folder_ / "missing-folder" / "download.txt";
    const ProgramResult result = Download(device);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, AllOf(HasSubstr("can not open file!"), HasSubstr(output_.string())));
    EXPECT_FALSE(fs::exists(output_));
}

// The test holds the client side itself: it sends "A" and reads the raw reply.
TEST_F(DownloadEndToEnd, GaugeSimServesAGivenDevice) {
    // The test keeps the controlling end and gives gauge-sim the name of the other. O_NOCTTY keeps
    // the terminal from becoming the test's own controlling terminal, and grantpt and unlockpt
    // must come before the other end is opened.
    const int client = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(client, 0);
    ASSERT_EQ(grantpt(client), 0);
    ASSERT_EQ(unlockpt(client), 0);
    const std::string device = ptsname(client);
    BackgroundProgram gauge(ToolPath("gauge-sim"),
                            {"--device", device, "--no-pacing", "--file", gaugeFile_.string()});
    ASSERT_EQ(gauge.FirstLine(), device);
    ASSERT_EQ(::write(client, "A", 1), 1);
    std::string reply;
    // Bounded by time, not by reads: under load the reply can come a byte or two per read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.size() < ReplyLength(memory_) && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{client, POLLIN, 0};
        char buffer[512];
        if (::poll(&readable, 1, 50) > 0) {
            const ssize_t count = ::read(client, buffer, sizeof buffer);
            if (count > 0) reply.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(client);
    ASSERT_EQ(reply.size(), ReplyLength(memory_));
    // The counts 12, 100, 0, 2 and 60, then 1234 as 0x04D2 with the high byte first. The length is
    // given because the zero count would otherwise end the string.
    EXPECT_EQ(reply.substr(0, 7), std::string("\x0C\x64\x00\x02\x3C\x04\xD2", 7));
    EXPECT_EQ(reply.substr(7, 2), std::string("\x00\x64", 2));
}

// A gauge played by the test on a pseudo-terminal, for replies gauge-sim cannot hold (more than
// 100 readings in a file). It keeps the device end open in raw mode, as gauge-sim does.
class ScriptedGauge {
  public:
    ScriptedGauge() {
        line_ = posix_openpt(O_RDWR | O_NOCTTY);
        // On failure device_ stays empty, which is how a test notices it.
        if (line_ < 0 || grantpt(line_) != 0 || unlockpt(line_) != 0) return;
        device_ = ptsname(line_);
        deviceEnd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
        termios raw{};
        if (deviceEnd_ >= 0 && tcgetattr(deviceEnd_, &raw) == 0) {
            // A terminal not in raw mode could echo and translate bytes: a 0x0D in the reply could
            // reach the client as 0x0A.
            cfmakeraw(&raw);
            tcsetattr(deviceEnd_, TCSANOW, &raw);
        }
    }
    ~ScriptedGauge() {
        if (deviceEnd_ >= 0) ::close(deviceEnd_);
        if (line_ >= 0) ::close(line_);
    }
    ScriptedGauge(const ScriptedGauge&) = delete;
    ScriptedGauge& operator=(const ScriptedGauge&) = delete;

    const std::string& Device() const { return device_; }

    // Waits up to 10 s for the request "A", then sends `reply` at once.
    bool AnswerRequest(const std::string& reply) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{line_, POLLIN, 0};
            char byte = 0;
            // Bytes other than "A" are read and dropped. A short write counts as failure; the
            // longest reply sent here is 2049 bytes.
            if (::poll(&readable, 1, 50) > 0 && ::read(line_, &byte, 1) == 1 && byte == 'A') {
                return ::write(line_, reply.data(), reply.size()) ==
                       static_cast<ssize_t>(reply.size());
            }
        }
        return false;
    }

  private:
    int line_ = -1;
    int deviceEnd_ = -1;
    std::string device_;
};

std::string EncodeReply(const Memory& memory) {
    std::string reply;
    for (const auto& file : memory) reply.push_back(static_cast<char>(file.size()));
    for (const auto& file : memory) {
        for (const std::int16_t value : file) {
            // Unsigned, so that the shift and mask work on the plain bit pattern: -4000 becomes
            // 0xF060 and is sent as F0, 60.
            const auto raw = static_cast<std::uint16_t>(value);
            reply.push_back(static_cast<char>(raw >> 8));
            reply.push_back(static_cast<char>(raw & 0xFF));
        }
    }
    return reply;
}

// Readings start + 0, start + 1, ... (hundredths), one count per file.
Memory CountedMemory(const std::array<int, 5>& counts, int start) {
    Memory memory;
    for (std::size_t f = 0; f < memory.size(); ++f) {
        for (int i = 0; i < counts[f]; ++i) {
            // Files start 1000 apart and the tests ask for at most 255 readings, so no value
            // occurs in two files and a mix-up shows.
            memory[f].push_back(static_cast<std::int16_t>(start + 1000 * static_cast<int>(f) + i));
        }
    }
    return memory;
}

TEST_F(DownloadEndToEnd, ReadingsPastRow100AreReportedAsNotKept) {
    // Each file keeps at most 100 readings. The first case keeps 100 + 1 + 0 + 100 + 0 = 201 and
    // loses 20 + 155 = 175; the second keeps 4 * 100 + 2 = 402 and loses 4 * 155 = 620.
    const struct {
        Memory memory;
        std::string summary;
    } cases[] = {
        {CountedMemory({120, 1, 0, 255, 0}, -4000),
         "Downloaded 201 readings to " + output_.string() +
             " (FILE01: 100 of 120, FILE02: 1, FILE03: 0, FILE04: 100 of 255, FILE05: 0); a data "
             "file holds 100 readings per file, so 175 readings past row 100 were not kept\n"},
        // 2049 bytes: more than a 2048-byte receive buffer would have held.
        {CountedMemory({255, 2, 255, 255, 255}, 10),
         "Downloaded 402 readings to " + output_.string() +
             " (FILE01: 100 of 255, FILE02: 2, FILE03: 100 of 255, FILE04: 100 of 255, FILE05: "
             "100 of 255); a data file holds 100 readings per file, so 620 readings past row 100 "
             "were not kept\n"},
    };
    for (const auto& [memory, summary] : cases) {
        ScriptedGauge gauge;
        ASSERT_FALSE(gauge.Device().empty());
        // Runs in the background, because the test itself has to answer while the download waits.
        BackgroundProgram download(
            ToolPath("velta-cli"),
            {"download", "--port", gauge.Device(), "--units", "mm", "--output", output_.string()});
        ASSERT_TRUE(gauge.AnswerRequest(EncodeReply(memory)));
        const ProgramResult result = download.Wait();
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(ReadFile(output_), ExpectedDataFile(memory, Millimetres2));
        EXPECT_EQ(result.out, summary);
    }
}

TEST_F(DownloadEndToEnd, PortsThatCannotBeOpenedAreNamedWithTheReason) {
    const struct {
        fs::path port;
        std::string reason;
    } cases[] = {{folder_ / "ttyMissing", "no such device"},
                 {gaugeFile_, "not a serial device"},
                 {"/dev/null", "make sure it is the serial port of the gauge's cable"}};
    for (const auto& [port, reason] : cases) {
        const ProgramResult result = Download(port.string());
        ExpectFailedWithoutFile(result, port.string());
        EXPECT_THAT(result.err, HasSubstr(reason));
    }
}

TEST_F(DownloadEndToEnd, APortInUseIsRefusedAlsoThroughASymlink) {
    // The gauge never answers, so the first download keeps the port until its 15 s are up.
    const std::string device = StartGauge({"--silent"});
    // The holder waits long enough for the second download to start on a loaded machine.
    BackgroundProgram holder(ToolPath("velta-cli"), {"download", "--port", device, "--timeout",
                                                     "15", "--output", output_.string()});
    const fs::path link = folder_ / "gauge-link";
    fs::create_symlink(device, link);
    // Without this wait the second download could open the port first.
    ASSERT_TRUE(holder.WaitUntilHolding(device)) << "the first download never opened the port";
    // The link's name differs from the device's, so comparing names alone would miss the conflict;
    // the message must still use the name that was given.
    const ProgramResult second = Download(link.string(), {"--timeout", "1"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.err, AllOf(HasSubstr(link.string()), HasSubstr("in use")));
    // The first download is not disturbed: it ends by its own timeout, within Wait's 30 s.
    EXPECT_THAT(holder.Wait().err, HasSubstr("did not answer"));
}

// Ctrl+C, a closed terminal or a kill while the gauge is awaited: the download says so, saves
// nothing, gives the port back (no lock file left) and ends by the signal, so a script that ran
// it stops too.
TEST_F(DownloadEndToEnd, AStoppedDownloadGivesThePortBackAndSavesNothing) {
    const std::string device = StartGauge({"--silent"});
    // The gauge is shared by the three rounds, so a port left locked by one download would also
    // keep the next from opening it.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        BackgroundProgram download(
            ToolPath("velta-cli"),
            {"download", "--port", device, "--timeout", "60", "--output", output_.string()});
        ASSERT_TRUE(download.WaitUntilHolding(device)) << "the download never opened the port";
        const ProgramResult result = download.StopWith(signal);
        // Wait would also give -1 after killing the program at its 30 s limit, so the message
        // checked next is what shows that the download heeded the signal.
        EXPECT_EQ(result.exitCode, -1) << strsignal(signal) << ": ended by the signal";
        EXPECT_THAT(result.err,
                    HasSubstr("the download from " + device + " was stopped; nothing was saved"))
            << strsignal(signal);
        EXPECT_FALSE(fs::exists(output_)) << strsignal(signal);
        EXPECT_FALSE(SerialLockFileHeld(device)) << strsignal(signal);
    }
}

TEST_F(DownloadEndToEnd, RejectsBadArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"download", "--output", output_.string()},
        {"download", "--port", "/dev/null"},
        {"download", "--port", "/dev/null", "--output", "x", "--units", "cm"},
        {"download", "--port", "/dev/null", "--output", "x", "--resolution", "medium"},
        {"download", "--port", "/dev/null", "--output", "x", "--timeout", "0"},
        {"download", "--port", "/dev/null", "--output", "x", "--baud", "19200"},
        {"frobnicate"},
    };
    for (const auto& args : cases) {
        const ProgramResult result = RunProgram(ToolPath("velta-cli"), args);
        // Exit code 2 marks a bad command line, 1 a download that failed. /dev/null gives 1 when
        // it is tried as a port, so 2 also shows that the arguments were refused first.
        EXPECT_EQ(result.exitCode, 2) << args.back();
        EXPECT_THAT(result.err, AllOf(HasSubstr("velta-cli"), Not(HasSubstr("Downloaded"))));
    }
}

}  // namespace
