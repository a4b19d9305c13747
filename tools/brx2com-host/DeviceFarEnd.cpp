#include "tools/brx2com-host/DeviceFarEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/brx2com-host/TerminalSpeed.h"

namespace {
constexpr int kWriteWaitMs = 1000;
}

DeviceFarEnd::DeviceFarEnd(sim::SerialSide& side, std::string path)
    : side_(side), path_(std::move(path)) {}

DeviceFarEnd::~DeviceFarEnd() {
    if (thread_.joinable()) {
        stop_.Raise();
        thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
}

bool DeviceFarEnd::Open() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios settings{};
    if (fd_ < 0 || tcgetattr(fd_, &settings) != 0) {
        error_ = "cannot open the serial device " + path_ + ": " + std::strerror(errno);
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    tcsetattr(fd_, TCSANOW, &settings);
    side_.SetLines({.cts = true, .dsr = true, .dcd = true});
    thread_ = std::thread([this] { forward(); });
    return true;
}

void DeviceFarEnd::Heard(const std::vector<UCHAR>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) return;  // the device went away
        pollfd writable{fd_, POLLOUT, 0};
        if (::poll(&writable, 1, kWriteWaitMs) <= 0) return;  // a device that stopped reading
    }
}

void DeviceFarEnd::LineChanged(const serport::LineSettings& line) {
    // The rate is what decides whether the far end understands the bytes at all.
    WriteTerminalSpeed(fd_, line.baudRate);
}

void DeviceFarEnd::forward() {
    pollfd waits[2] = {{fd_, POLLIN, 0}, {stop_.Fd(), POLLIN, 0}};
    UCHAR buffer[4096];
    while (::poll(waits, 2, -1) >= 0 || errno == EINTR) {
        if (waits[1].revents != 0) return;
        if (waits[0].revents & (POLLERR | POLLNVAL)) return;
        const ssize_t count = ::read(fd_, buffer, sizeof buffer);
        if (count > 0) side_.Send({buffer, buffer + count});
        // Hung up with nothing left to read (a pseudo-terminal whose other side closed): wait
        // for the stop instead of spinning on the hang-up.
        if (count <= 0 && (waits[0].revents & POLLHUP)) waits[0].fd = -1;
    }
}
