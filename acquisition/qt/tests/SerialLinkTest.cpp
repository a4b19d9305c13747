// The serial link on a pseudo-terminal whose master side plays the gauge.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <cstdlib>
#include <memory>
#include <string>

#include "acquisition/SerialLine.h"
#include "acquisition/qt/SerialLink.h"
#include "acquisition/tests/PseudoTerminalPort.h"

namespace {

using ::testing::HasSubstr;

class SerialLinkTest : public ::testing::Test {
  protected:
    static void TearDownTestSuite() { application_.reset(); }

    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "serial_link_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            application_ = std::make_unique<QCoreApplication>(argc, argv);
        }
    }

    void SetUp() override {
        ASSERT_TRUE(port_.Opened());
        master_ = port_.Master();
        device_ = QString::fromStdString(port_.Device());
    }

    void GaugeSends(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Runs the event loop until `done` holds, or gives up after five seconds: generous, so that a
    // loaded machine does not fail a test whose condition holds within milliseconds when idle.
    template <typename Condition>
    static bool ProcessEventsUntil(Condition done) {
        QElapsedTimer timer;
        timer.start();
        bool met = done();
        while (!met && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            met = done();
        }
        return met;
    }

    static inline std::unique_ptr<QCoreApplication> application_;
    PseudoTerminalPort port_;
    int master_ = -1;
    QString device_;
};

TEST_F(SerialLinkTest, DiscardsWaitingBytesThenCarriesBothWaysAt9600Baud8N1) {
    SerialLink link;
    // Bytes are only held for a terminal that is open: keep one open while the gauge sends.
    const int earlyReader = ::open(device_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(earlyReader, 0);
    termios raw{};
    tcgetattr(earlyReader, &raw);
    cfmakeraw(&raw);
    tcsetattr(earlyReader, TCSANOW, &raw);
    GaugeSends("stale");
    ASSERT_TRUE(link.Open(device_)) << link.ErrorText().toStdString();
    ::close(earlyReader);

    termios settings{};
    ASSERT_EQ(tcgetattr(master_, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0U);

    QSignalSpy arrived(&link, &SerialLink::BytesArrived);
    const std::string reply("\x03\x00reply", 7);
    GaugeSends(reply);
    QByteArray received;
    ProcessEventsUntil([&] {
        received += link.ReadAll();
        return received.size() >= 7;
    });
    EXPECT_EQ(received.toStdString(), reply);
    EXPECT_GE(arrived.count(), 1);

    ASSERT_TRUE(link.WriteText(QStringLiteral("A")));
    // The link sends from the event loop, so the gauge must not block while waiting for it.
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    char request = 0;
    ASSERT_TRUE(ProcessEventsUntil([&] { return ::read(master_, &request, 1) == 1; }));
    EXPECT_EQ(request, 'A');
}

TEST_F(SerialLinkTest, AHangUpClosesThePortAndIsReportedOnce) {
    SerialLink link;
    ASSERT_TRUE(link.Open(device_));
    QSignalSpy lost(&link, &SerialLink::ConnectionLost);
    port_.HangUp();
    ASSERT_TRUE(ProcessEventsUntil([&] { return lost.count() > 0; }));
    // A port left open would go on signalling in a tight loop; a quarter second shows it.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_THAT(lost.front().front().toString().toStdString(),
                HasSubstr("the connection to the gauge was lost on " + device_.toStdString()));
    EXPECT_FALSE(link.WriteText(QStringLiteral("A")));
    EXPECT_THAT(link.ErrorText().toStdString(), HasSubstr("not open"));
}

TEST_F(SerialLinkTest, ASecondLinkToTheSamePortIsRefusedEvenThroughASymlink) {
    SerialLink first;
    ASSERT_TRUE(first.Open(device_));
    const std::string link =
        std::string(::testing::TempDir()) + "serial-link-" + std::to_string(::getpid());
    ASSERT_EQ(::symlink(device_.toLocal8Bit().constData(), link.c_str()), 0);
    SerialLink second;
    EXPECT_FALSE(second.Open(QString::fromStdString(link)));
    EXPECT_THAT(second.ErrorText().toStdString(), HasSubstr("in use"));
    EXPECT_EQ(second.DevicePath(), device_);
    ::unlink(link.c_str());

    first.Close();
    EXPECT_TRUE(second.Open(QString::fromStdString(device_.toStdString())));
}

// The command line's serial line and the desktop program's link take a port the same way, so
// neither takes it from the other, whoever runs them (exclusive mode does not stop the
// superuser; the lock file does), and each lets go of it for the other.
TEST_F(SerialLinkTest, TheCommandLinesSerialLineAndTheLinkKeepEachOtherOff) {
    SerialLink link;
    SerialLine line;
    ASSERT_TRUE(link.Open(device_)) << link.ErrorText().toStdString();
    EXPECT_FALSE(line.Open(device_.toStdString()));
    EXPECT_THAT(line.ErrorText(), HasSubstr("in use"));
    link.Close();

    ASSERT_TRUE(line.Open(device_.toStdString())) << line.ErrorText();
    EXPECT_FALSE(link.Open(device_));
    EXPECT_THAT(link.ErrorText().toStdString(), HasSubstr("in use"));
    line.Close();
    EXPECT_TRUE(link.Open(device_)) << link.ErrorText().toStdString();
}

}  // namespace
