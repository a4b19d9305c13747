#include "acquisition/SerialLockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The folders where serial programs leave their lock files (the serial port library's list,
// which includes the traditional UUCP and lockdev places), in the order it tries them.
constexpr const char* kLockFolders[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

// A lock file names its holder's process id on its first line (both the ASCII UUCP form and
// the serial port library's); one whose process is gone is stale, unless its holder still has
// it locked (a program that has created it but not yet written its id).
bool HeldByRunningProcess(const std::string& lockFile) {
    std::ifstream in(lockFile);
    if (!in) return false;
    long pid = 0;
    if ((in >> pid) && pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
        return true;
    }
    const int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

// The first lock folder this user may create files in: where the library puts its own.
std::string WritableLockFolder() {
    for (const char* folder : kLockFolders) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error) && access(folder, R_OK | W_OK) == 0) {
            return folder;
        }
    }
    return {};
}

// The first line of a small system file ("" when it cannot be read).
std::string FirstLineOf(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string ProgramName() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
}

std::string HostName() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    return gethostname(name.data(), name.size() - 1) == 0 ? std::string(name.data()) : "";
}

// The library judges a lock stale by these lines: the process id running under this program's
// name on this host, this machine and this boot.
std::string LockFileContents() {
    return std::to_string(getpid()) + '\n' + ProgramName() + '\n' + HostName() + '\n' +
           FirstLineOf("/etc/machine-id") + '\n' + FirstLineOf("/proc/sys/kernel/random/boot_id") +
           '\n';
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string SerialLockFileName(const std::string& canonicalPath) {
    std::string name = canonicalPath.starts_with("/dev/") ? canonicalPath.substr(5) : canonicalPath;
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

bool SerialLockFileHeld(const std::string& canonicalPath) {
    const std::string name = SerialLockFileName(canonicalPath);
    return std::any_of(std::begin(kLockFolders), std::end(kLockFolders), [&](const char* folder) {
        return HeldByRunningProcess(std::string(folder) + "/" + name);
    });
}

SerialLockFile::~SerialLockFile() { Release(); }

SerialLockFile::Outcome SerialLockFile::Take(const std::string& canonicalPath) {
    Release();
    errorText_.clear();
    if (SerialLockFileHeld(canonicalPath)) return Outcome::HeldByOther;
    const std::string folder = WritableLockFolder();
    if (folder.empty()) {
        errorText_ = "no lock folder can be written (";
        errorText_.append(kLockFolders[0]).append(", /tmp, ...)");
        return Outcome::Failed;
    }
    const std::string path = folder + "/" + SerialLockFileName(canonicalPath);
    Outcome outcome = Create(path);
    if (outcome == Outcome::HeldByOther && !HeldByRunningProcess(path)) {
        // A stale file left by a program that ended without removing it.
        unlink(path.c_str());
        outcome = Create(path);
    }
    return outcome;
}

SerialLockFile::Outcome SerialLockFile::Create(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return Outcome::HeldByOther;
        errorText_ = "cannot write the lock file " + path + ": " + std::strerror(errno);
        return Outcome::Failed;
    }
    // Locked before the id is written, so nobody takes the still empty file for stale.
    flock(fd, LOCK_EX | LOCK_NB);
    if (!WriteAll(fd, LockFileContents())) {
        errorText_ = "cannot write the lock file " + path + ": " + std::strerror(errno);
        unlink(path.c_str());
        close(fd);
        return Outcome::Failed;
    }
    path_ = path;
    fd_ = fd;
    return Outcome::Taken;
}

void SerialLockFile::Release() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    path_.clear();
}
