#include "acquisition/SerialPortCheck.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "acquisition/SerialLockFile.h"

namespace {

// Exclusive mode refuses the open to anyone but the superuser, so it is read back as well; a
// lock taken with flock is seen by trying to take it too (closing the descriptor drops ours).
bool HeldThroughDescriptor(int fd) {
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return true;
    return flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace

std::string CanonicalDevicePath(const std::string& devicePath) {
    char resolved[PATH_MAX];
    return realpath(devicePath.c_str(), resolved) != nullptr ? std::string(resolved) : "";
}

SerialPortState CheckSerialPort(const std::string& devicePath) {
    const std::string device = CanonicalDevicePath(devicePath);
    if (device.empty()) return SerialPortState::Missing;
    struct stat status {};
    if (stat(device.c_str(), &status) != 0) return SerialPortState::Missing;
    if (!S_ISCHR(status.st_mode)) return SerialPortState::NotSerialPort;
    if (access(device.c_str(), R_OK | W_OK) != 0) return SerialPortState::NoPermission;
    if (SerialLockFileHeld(device)) return SerialPortState::InUse;
    const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY) return SerialPortState::InUse;
        return errno == EACCES ? SerialPortState::NoPermission : SerialPortState::Missing;
    }
    SerialPortState state = SerialPortState::Free;
    if (!isatty(fd)) {
        state = SerialPortState::NotSerialPort;
    } else if (HeldThroughDescriptor(fd)) {
        state = SerialPortState::InUse;
    }
    close(fd);
    return state;
}
