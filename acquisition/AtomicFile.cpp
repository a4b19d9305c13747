#include "acquisition/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A symbolic link is followed, so the file it names is replaced and the link kept.
fs::path ResolveLink(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(path, error)) return path;
    fs::path target = fs::weakly_canonical(path, error);
    return error ? path : target;
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Refuses what the old in-place save could not open for writing either: something that is not
// a regular file (a folder, a device) or a file without write permission.
int CheckTarget(const fs::path& target, mode_t& mode) {
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) {
        if (errno != ENOENT) return errno;
        mode = NewFileMode();
        return 0;
    }
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    if (access(target.c_str(), W_OK) != 0) return errno;
    mode = info.st_mode & 07777;
    return 0;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = EIO;  // no progress and no reason given: treat it as a device error
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename only lasts across a power cut once the folder itself is on disk.
void SyncFolder(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

AtomicWriteResult Failure(AtomicWriteStatus status, int error) { return {status, error}; }

}  // namespace

AtomicWriteResult WriteFileAtomically(const fs::path& path, std::string_view bytes) {
    const fs::path target = ResolveLink(path);
    mode_t mode = 0;
    if (const int error = CheckTarget(target, mode)) {
        return Failure(AtomicWriteStatus::CannotCreate, error);
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path temporaryName = ".";
    temporaryName += target.filename();
    temporaryName += ".XXXXXX";
    std::string temporary = (folder / temporaryName).native();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return Failure(AtomicWriteStatus::CannotCreate, errno);

    const bool written = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        const int error = written ? errno : writeError;
        unlink(temporary.c_str());
        return Failure(AtomicWriteStatus::WriteFailed, error);
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return Failure(AtomicWriteStatus::WriteFailed, error);
    }
    SyncFolder(folder);
    return {};
}
