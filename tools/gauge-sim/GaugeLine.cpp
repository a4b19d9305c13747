/*
 * Carries a gauge's bytes over a non-blocking descriptor, which comes from a new pseudo-terminal's
 * master or from a given device. Receive uses poll to turn it into a blocking wait, while Send
 * does not wait. Fail records the reason and closes both descriptors; from then on Send and
 * Receive return at once because fd_ is -1.
 */
#include "tools/gauge-sim/GaugeLine.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    settings.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw sets 8 bits without parity but leaves stop bits and RTS/CTS as they were, so a
    // device's earlier settings have to be cleared here.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

GaugeLine::~GaugeLine() { HangUp(); }

bool GaugeLine::OpenPseudoTerminal() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return Fail("cannot create a pseudo-terminal");
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0) return Fail("cannot unlock the pseudo-terminal");
    const char* name = ptsname(fd_);
    if (name == nullptr) return Fail("cannot name the pseudo-terminal");
    devicePath_ = name;
    clientSideFd_ = ::open(name, O_RDWR | O_NOCTTY);
    if (clientSideFd_ < 0 || !MakeRaw(clientSideFd_)) return Fail("cannot set up " + devicePath_);
    return true;
}

bool GaugeLine::OpenDevice(const std::string& path) {
    devicePath_ = path;
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return Fail("cannot open " + path);
    if (!MakeRaw(fd_)) return Fail(path + " is not a serial device");
    return true;
}

std::size_t GaugeLine::Receive(std::uint8_t* buffer, std::size_t size) {
    while (fd_ >= 0) {
        pollfd waiting{fd_, POLLIN, 0};
        // A wait broken by a signal falls through to the read, which gets EAGAIN when nothing has
        // arrived and so leads back to poll.
        if (::poll(&waiting, 1, -1) < 0 && errno != EINTR) return 0;
        const ssize_t count = ::read(fd_, buffer, size);
        if (count > 0) return static_cast<std::size_t>(count);
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
            Fail("the line failed while waiting for a request");
            return 0;
        }
    }
    return 0;
}

bool GaugeLine::Send(const std::uint8_t* data, std::size_t size) {
    if (fd_ < 0) return false;
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
        return Fail("the line failed while sending");
    }
    return true;
}

void GaugeLine::HangUp() {
    CloseIfOpen(fd_);
    CloseIfOpen(clientSideFd_);
}

bool GaugeLine::Fail(const std::string& what) {
    // The text is made before hanging up, since close may change errno.
    error_ = what + ": " + std::strerror(errno);
    HangUp();
    return false;
}
