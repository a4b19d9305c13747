#include "acquisition/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "acquisition/SerialPortCheck.h"

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`; the events that came, 0 on time-out, -1 on error
// or when a signal interrupted the wait (errno says which).
int PollUntil(int fd, short events, Clock::time_point deadline) {
    pollfd waiting{fd, events, 0};
    const int ready = poll(&waiting, 1, RemainingMs(deadline));
    return ready <= 0 ? ready : waiting.revents;
}

void SetRaw9600(termios& settings) {
    cfmakeraw(&settings);
    cfsetspeed(&settings, B9600);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // One byte, no timer: a read without bytes then says EAGAIN, and 0 only at a hang-up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

// How long a write may wait for the line to take its bytes: far more than a request needs.
constexpr auto kWriteLimit = std::chrono::seconds(5);

}  // namespace

SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const std::string& devicePath) {
    Close();
    requestedPath_ = devicePath;
    errorText_.clear();
    // Lock files are named after the path, and the superuser is not stopped by exclusive mode:
    // only the canonical path keeps two programs off one port.
    devicePath_ = CanonicalDevicePath(devicePath);
    if (devicePath_.empty()) return Fail(SerialOpenProblem::NoSuchDevice);
    struct stat status {};
    if (stat(devicePath_.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return Fail(SerialOpenProblem::NotSerialDevice);
    }
    if (access(devicePath_.c_str(), R_OK | W_OK) != 0) return Fail(SerialOpenProblem::NoPermission);
    switch (lockFile_.Take(devicePath_)) {
        case SerialLockFile::Outcome::Taken:
            break;
        case SerialLockFile::Outcome::HeldByOther:
            return Fail(SerialOpenProblem::InUse);
        case SerialLockFile::Outcome::Failed:
            return Fail(SerialOpenProblem::NoLockFile, lockFile_.ErrorText());
    }
    if (!OpenDevice() || !Configure()) {
        Close();
        return false;
    }
    return true;
}

bool SerialLine::OpenDevice() {
    fd_ = open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        if (error == EBUSY) return Fail(SerialOpenProblem::InUse);
        if (error == EACCES || error == EPERM) return Fail(SerialOpenProblem::NoPermission);
        if (error == ENOENT || error == ENODEV || error == ENXIO) {
            return Fail(SerialOpenProblem::NoSuchDevice);
        }
        return Fail(SerialOpenProblem::Other, std::strerror(error));
    }
    // A program that holds the device with flock has it too, though it took no lock file.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return Fail(SerialOpenProblem::InUse);
    }
    return true;
}

bool SerialLine::Configure() {
    if (tcgetattr(fd_, &settingsBefore_) != 0) {
        return Fail(SerialOpenProblem::Other, std::strerror(errno));
    }
    settingsSaved_ = true;
    termios settings = settingsBefore_;
    SetRaw9600(settings);
    if (ioctl(fd_, TIOCEXCL) != 0 || tcsetattr(fd_, TCSANOW, &settings) != 0 ||
        tcflush(fd_, TCIFLUSH) != 0) {
        return Fail(SerialOpenProblem::Other, std::strerror(errno));
    }
    return true;
}

void SerialLine::Close() {
    if (fd_ >= 0) {
        // Another program finds the line as it left it; a line that is gone refuses, harmlessly.
        if (settingsSaved_) tcsetattr(fd_, TCSANOW, &settingsBefore_);
        ioctl(fd_, TIOCNXCL);
        close(fd_);
        fd_ = -1;
    }
    settingsSaved_ = false;
    lockFile_.Release();
}

bool SerialLine::Write(std::string_view bytes) {
    if (fd_ < 0) {
        errorText_ = SerialNotOpenText(requestedPath_);
        return false;
    }
    const auto deadline = Clock::now() + kWriteLimit;
    while (!bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        const bool mustWait = written < 0 && errno == EAGAIN;
        if (!mustWait) {
            errorText_ = SerialSendFailureText(requestedPath_, std::strerror(errno));
            return false;
        }
        const int events = PollUntil(fd_, POLLOUT, deadline);
        if (events < 0 && errno == EINTR) continue;
        if (events <= 0) {
            errorText_ = SerialSendFailureText(requestedPath_, "the line takes no bytes");
            return false;
        }
    }
    return true;
}

SerialLine::Arrival SerialLine::Read(std::chrono::milliseconds limit,
                                     std::vector<std::uint8_t>& bytes) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (fd_ < 0) return Lost();
        const int events = PollUntil(fd_, POLLIN, deadline);
        if (events == 0) return Arrival::Silence;
        if (events < 0) return errno == EINTR ? Arrival::Interrupted : Lost();
        const std::size_t before = bytes.size();
        if (!ReadWaiting(bytes)) return Lost();
        if (bytes.size() > before) return Arrival::Bytes;
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Lost();
    }
}

bool SerialLine::ReadWaiting(std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const ssize_t got = read(fd_, buffer.data(), buffer.size());
        if (got > 0) {
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // Nothing more waits (EAGAIN), or the other end hung up (end of file, EIO).
            return got < 0 && errno == EAGAIN;
        }
    }
}

SerialLine::Arrival SerialLine::Lost() {
    Close();
    errorText_ = SerialConnectionLostText(requestedPath_);
    return Arrival::ConnectionLost;
}

bool SerialLine::Fail(SerialOpenProblem problem, const std::string& detail) {
    errorText_ = SerialOpenFailureText(requestedPath_, problem, detail);
    return false;
}
