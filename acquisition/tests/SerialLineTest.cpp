// The command line's serial line on a pseudo-terminal whose master side plays the gauge: what it
// sends and receives, how it takes a port and gives it back, and what it says when it cannot.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/SerialLine.h"
#include "acquisition/SerialLockFile.h"
#include "acquisition/tests/PseudoTerminalPort.h"
#include "acquisition/tests/WithoutPrivileges.h"

namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class SerialLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(port_.Opened());
        device_ = port_.Device();
        master_ = port_.Master();
    }

    termios Settings() const { return port_.Settings(); }

    // Reads until `count` bytes came or the line reports anything but bytes.
    static std::string ReadBytes(SerialLine& line, std::size_t count) {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count && line.Read(5s, bytes) == SerialLine::Arrival::Bytes) {
        }
        return std::string(bytes.begin(), bytes.end());
    }

    PseudoTerminalPort port_;
    std::string device_;
    int master_ = -1;
};

TEST_F(SerialLineTest, CarriesBothWaysAt9600Baud8N1AndGivesTheLineBackAsItWas) {
    // Settings another program left: 1200 baud, two stop bits, line editing; bytes waiting.
    const int earlier = open(device_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(earlier, 0);
    termios left{};
    ASSERT_EQ(tcgetattr(earlier, &left), 0);
    cfsetspeed(&left, B1200);
    left.c_cflag |= CSTOPB;
    left.c_lflag &= ~(ICANON | ECHO);
    ASSERT_EQ(tcsetattr(earlier, TCSANOW, &left), 0);
    ASSERT_EQ(write(master_, "stale", 5), 5);
    const termios before = Settings();

    SerialLine line;
    ASSERT_TRUE(line.Open(device_)) << line.ErrorText();
    close(earlier);
    const termios open = Settings();
    EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B9600));
    EXPECT_EQ(open.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF | ICRNL), 0U);
    EXPECT_TRUE(SerialLockFileHeld(device_));

    ASSERT_TRUE(line.Write("A"));
    char request = 0;
    ASSERT_EQ(read(master_, &request, 1), 1);
    EXPECT_EQ(request, 'A');
    const std::string reply("\x03\x00\r\nreply\xff", 10);  // raw: no byte is translated
    ASSERT_EQ(write(master_, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    EXPECT_EQ(ReadBytes(line, reply.size()), reply);  // "stale" was thrown away
    EXPECT_TRUE(line.IsOpen()) << "a drained line is no hang-up: " << line.ErrorText();

    line.Close();
    EXPECT_TRUE(SameSettings(Settings(), before));
    EXPECT_FALSE(SerialLockFileHeld(device_));
}

TEST_F(SerialLineTest, SilenceAndAHangUpAreToldApart) {
    SerialLine line;
    ASSERT_TRUE(line.Open(device_)) << line.ErrorText();
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(line.Read(20ms, bytes), SerialLine::Arrival::Silence);
    EXPECT_TRUE(bytes.empty());

    port_.HangUp();
    EXPECT_EQ(line.Read(5s, bytes), SerialLine::Arrival::ConnectionLost);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_THAT(line.ErrorText(), HasSubstr("the connection to the gauge was lost on " + device_));
    EXPECT_FALSE(SerialLockFileHeld(device_));
    EXPECT_FALSE(line.Write("A"));
    EXPECT_THAT(line.ErrorText(), HasSubstr("not open"));
}

// A signal ends the wait (so a program can tidy up when the user stops it), and the line stays
// open for whatever the program decides.
TEST_F(SerialLineTest, ASignalEndsTheWaitAndKeepsTheLine) {
    struct sigaction noted {};
    noted.sa_handler = [](int) {};
    sigemptyset(&noted.sa_mask);
    struct sigaction earlier {};
    ASSERT_EQ(sigaction(SIGUSR1, &noted, &earlier), 0);
    SerialLine line;
    ASSERT_TRUE(line.Open(device_)) << line.ErrorText();
    // Sent again and again, so one of them comes while the line waits, however slow the machine.
    std::atomic<bool> waiting{true};
    const pthread_t reader = pthread_self();
    std::thread signaller([&] {
        while (waiting) {
            pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(10ms);
        }
    });
    std::vector<std::uint8_t> bytes;
    const SerialLine::Arrival arrival = line.Read(60s, bytes);
    waiting = false;
    signaller.join();
    sigaction(SIGUSR1, &earlier, nullptr);
    EXPECT_EQ(arrival, SerialLine::Arrival::Interrupted);
    EXPECT_TRUE(line.IsOpen());
}

// Each way another program holds a port refuses it, and the refusal changes nothing: the
// holder's lock file stays, its settings stay.
TEST_F(SerialLineTest, APortHeldAnotherWayIsRefusedAsInUse) {
    const std::string link =
        std::string(::testing::TempDir()) + "serial-line-" + std::to_string(getpid());
    ASSERT_EQ(symlink(device_.c_str(), link.c_str()), 0);
    const struct {
        const char* name;
        std::function<std::function<void()>()> hold;  // returns how to let go
    } cases[] = {
        {"another serial line, through a symlink",
         [&] {
             auto other = std::make_shared<SerialLine>();
             EXPECT_TRUE(other->Open(link)) << other->ErrorText();
             return [other] { other->Close(); };
         }},
        {"a lock file of a running program",
         [&] {
             auto holder = std::make_shared<OtherProgram>();
             port_.WriteLockFile(holder->Pid());
             return [this, holder] { port_.RemoveLockFile(); };
         }},
        {"a lock on the device",
         [&] {
             const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
             return [fd] { close(fd); };
         }},
    };
    for (const auto& c : cases) {
        const auto release = c.hold();
        const termios before = Settings();
        SerialLine line;
        EXPECT_FALSE(line.Open(device_)) << c.name;
        EXPECT_THAT(line.ErrorText(),
                    HasSubstr("cannot open the serial port " + device_ + ": it is in use"))
            << c.name;
        EXPECT_TRUE(SameSettings(Settings(), before)) << c.name;
        EXPECT_EQ(access(port_.LockFile().c_str(), F_OK) == 0, !port_.LockFile().empty()) << c.name;
        release();
        EXPECT_TRUE(line.Open(device_)) << c.name << ": " << line.ErrorText();
    }
    unlink(link.c_str());
}

TEST_F(SerialLineTest, AStaleLockFileIsReplacedAndRemovedOnClose) {
    pid_t gone = 0;
    {
        OtherProgram finished;
        gone = finished.Pid();
    }
    port_.WriteLockFile(gone);
    SerialLine line;
    ASSERT_TRUE(line.Open(device_)) << line.ErrorText();
    std::ifstream lock(port_.LockFile());
    pid_t named = 0;
    lock >> named;
    EXPECT_EQ(named, getpid());
    line.Close();
    EXPECT_FALSE(std::filesystem::exists(port_.LockFile()));
}

TEST_F(SerialLineTest, WhatCannotBeOpenedIsNamedWithTheReason) {
    const std::string file =
        std::string(::testing::TempDir()) + "serial-line-file-" + std::to_string(getpid());
    std::ofstream(file) << "not a port";
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {"/dev/no-such-serial-port", "no such device; check that the cable is plugged in"},
        {file, "it is not a serial device"},
        {"/dev/null", "; make sure it is the serial port of the gauge's cable"},
    };
    for (const auto& c : cases) {
        SerialLine line;
        EXPECT_FALSE(line.Open(c.path));
        EXPECT_THAT(line.ErrorText(),
                    AllOf(HasSubstr("cannot open the serial port " + c.path), HasSubstr(c.reason)));
        EXPECT_FALSE(SerialLockFileHeld(c.path)) << c.path;
    }
    std::filesystem::remove(file);
}

TEST_F(SerialLineTest, APortTheUserMayNotUseIsRefusedWithAdvice) {
    struct stat status {};
    ASSERT_EQ(stat(device_.c_str(), &status), 0);
    ASSERT_EQ(chmod(device_.c_str(), 0), 0);
    EXPECT_TRUE(HoldsWithoutPrivileges([&] {
        SerialLine line;
        return !line.Open(device_) &&
               line.ErrorText().find("permission denied; ask for access") != std::string::npos;
    }));
    chmod(device_.c_str(), status.st_mode & 07777);
}

TEST(SerialLockFileName, IsTheDevicePathBelowDevWithSlashesAsUnderscores) {
    EXPECT_EQ(SerialLockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(SerialLockFileName("/dev/pts/3"), "LCK..pts_3");
}

}  // namespace
