// The port check on pseudo-terminals: a probe never changes a line's settings, and a port held
// in any of the ways serial programs hold one is told apart from a free one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>

#include "acquisition/SerialLine.h"
#include "acquisition/SerialPortCheck.h"
#include "acquisition/qt/SerialLink.h"
#include "acquisition/tests/PseudoTerminalPort.h"

namespace {

class SerialPortCheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "serial_port_check_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            application_ = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    static void TearDownTestSuite() { application_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(port_.Opened());
        device_ = port_.Device();
        // Settings a download would change: 1200 baud, two stop bits, line editing on.
        const int client = open(device_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(client, 0);
        termios settings{};
        ASSERT_EQ(tcgetattr(client, &settings), 0);
        cfsetspeed(&settings, B1200);
        settings.c_cflag |= CSTOPB;
        settings.c_lflag |= ICANON | ECHO;
        ASSERT_EQ(tcsetattr(client, TCSANOW, &settings), 0);
        close(client);
        before_ = Settings();
    }

    termios Settings() const { return port_.Settings(); }

    static inline std::unique_ptr<QCoreApplication> application_;
    PseudoTerminalPort port_;
    std::string device_;
    termios before_{};
};

TEST_F(SerialPortCheckTest, AFreePortIsFoundFreeAndKeepsItsSettings) {
    EXPECT_EQ(CheckSerialPort(device_), SerialPortState::Free);
    EXPECT_TRUE(SameSettings(Settings(), before_));
    // Free means what a download needs: it opens.
    SerialLink link;
    EXPECT_TRUE(link.Open(QString::fromStdString(device_))) << link.ErrorText().toStdString();
}

// Each way a program holds a port makes it "in use", and the probe leaves the holder's line as
// it was (the superuser's open is not stopped by exclusive mode, so only looking first helps).
TEST_F(SerialPortCheckTest, APortHeldByAnotherProgramIsInUseAndUntouched) {
    const struct {
        const char* name;
        std::function<std::function<void()>()> hold;  // returns how to let go
    } cases[] = {
        {"exclusive mode",
         [&] {
             const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             EXPECT_EQ(ioctl(fd, TIOCEXCL), 0);
             return [fd] {
                 // The flag lasts as long as the terminal, which the master keeps.
                 ioctl(fd, TIOCNXCL);
                 close(fd);
             };
         }},
        {"a lock on the device",
         [&] {
             const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
             EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
             return [fd] { close(fd); };
         }},
        {"a lock file of a running program",
         [&] {
             auto holder = std::make_shared<OtherProgram>();
             port_.WriteLockFile(holder->Pid());
             return [this, holder] { port_.RemoveLockFile(); };
         }},
        {"a serial link",
         [&] {
             auto link = std::make_shared<SerialLink>();
             EXPECT_TRUE(link->Open(QString::fromStdString(device_)));
             before_ = Settings();  // the holder's own settings
             return [link] { link->Close(); };
         }},
        {"a serial line",
         [&] {
             auto line = std::make_shared<SerialLine>();
             EXPECT_TRUE(line->Open(device_)) << line->ErrorText();
             before_ = Settings();
             return [line] { line->Close(); };
         }},
    };
    for (const auto& c : cases) {
        before_ = Settings();
        const auto release = c.hold();
        EXPECT_EQ(CheckSerialPort(device_), SerialPortState::InUse) << c.name;
        EXPECT_TRUE(SameSettings(Settings(), before_)) << c.name;
        release();
        EXPECT_EQ(CheckSerialPort(device_), SerialPortState::Free) << c.name;
    }
}

TEST_F(SerialPortCheckTest, AStaleLockFileHoldsNothing) {
    pid_t gone = 0;
    {
        OtherProgram finished;
        gone = finished.Pid();
    }
    port_.WriteLockFile(gone);
    EXPECT_EQ(CheckSerialPort(device_), SerialPortState::Free);
}

TEST_F(SerialPortCheckTest, WhatIsNoFreeSerialPortIsToldApart) {
    const std::string link =
        std::string(::testing::TempDir()) + "port-check-" + std::to_string(getpid());
    ASSERT_EQ(symlink(device_.c_str(), link.c_str()), 0);
    EXPECT_EQ(CheckSerialPort(link), SerialPortState::Free);  // resolved like SerialLink does
    unlink(link.c_str());
    EXPECT_EQ(CheckSerialPort(link), SerialPortState::Missing);
    EXPECT_EQ(CheckSerialPort("/proc/self/status"), SerialPortState::NotSerialPort);
    EXPECT_EQ(CheckSerialPort("/dev/null"), SerialPortState::NotSerialPort);
}

}  // namespace
