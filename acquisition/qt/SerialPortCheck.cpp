#include "acquisition/qt/SerialPortCheck.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace {

// The folders where serial programs leave their lock files (the serial port library's list,
// which includes the traditional UUCP and lockdev places).
constexpr const char* kLockFolders[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

// A lock file names its holder's process id on its first line (both the ASCII UUCP form and
// the serial port library's); one whose process is gone is stale and holds nothing.
bool HeldByRunningProcess(const std::string& lockFile) {
    std::ifstream in(lockFile);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool LockFileHolds(const std::string& canonicalPath) {
    const std::string name = SerialLockFileName(canonicalPath);
    return std::any_of(std::begin(kLockFolders), std::end(kLockFolders), [&](const char* folder) {
        return HeldByRunningProcess(std::string(folder) + "/" + name);
    });
}

// Exclusive mode refuses the open to anyone but the superuser, so it is read back as well; a
// lock taken with flock is seen by trying to take it too (closing the descriptor drops ours).
bool HeldThroughDescriptor(int fd) {
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return true;
    return flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::string CanonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

std::string SerialLockFileName(const std::string& canonicalPath) {
    std::string name = canonicalPath.starts_with("/dev/") ? canonicalPath.substr(5) : canonicalPath;
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

SerialPortState CheckSerialPort(const std::string& devicePath) {
    const std::string device = CanonicalPath(devicePath);
    if (device.empty()) return SerialPortState::Missing;
    struct stat status {};
    if (stat(device.c_str(), &status) != 0) return SerialPortState::Missing;
    if (!S_ISCHR(status.st_mode)) return SerialPortState::NotSerialPort;
    if (access(device.c_str(), R_OK | W_OK) != 0) return SerialPortState::NoPermission;
    if (LockFileHolds(device)) return SerialPortState::InUse;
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
