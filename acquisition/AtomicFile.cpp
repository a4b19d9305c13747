#include "acquisition/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "acquisition/DataFilePaths.h"

namespace fs = std::filesystem;

namespace {

// A symbolic link is followed, so the file it names is replaced and the link kept.
fs::path ResolveLink(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(path, error)) return path;
    fs::path target = fs::weakly_canonical(path, error);
    return error ? path : target;
}

// What a replaced file keeps: its permissions and, where allowed, its owner.
struct TargetFile {
    bool exists = false;
    struct stat info {};
};

// A file refused for writing: by its own permissions, or by a read-only file system.
AtomicWriteStatus WhyNotWritable(int error) {
    if (error == EACCES) return AtomicWriteStatus::ReadOnlyFile;
    if (error == EROFS) return AtomicWriteStatus::FolderNotWritable;
    return AtomicWriteStatus::CannotCreate;
}

// No new file in the folder: it is not writable, or anything else (a missing folder, ...).
AtomicWriteStatus WhyNoNewFile(int error) {
    const bool refused = error == EACCES || error == EPERM || error == EROFS;
    return refused ? AtomicWriteStatus::FolderNotWritable : AtomicWriteStatus::CannotCreate;
}

// Refuses what the old in-place save could not open for writing either (a folder, a file
// without write permission), and anything else that is not a regular file.
AtomicWriteResult CheckTarget(const fs::path& target, TargetFile& file) {
    if (stat(target.c_str(), &file.info) != 0) {
        if (errno == ENOENT) return {};
        return {AtomicWriteStatus::CannotCreate, errno};
    }
    file.exists = true;
    if (S_ISDIR(file.info.st_mode)) return {AtomicWriteStatus::CannotCreate, EISDIR};
    if (!S_ISREG(file.info.st_mode)) return {AtomicWriteStatus::NotRegularFile, 0};
    if (access(target.c_str(), W_OK) != 0) return {WhyNotWritable(errno), errno};
    return {};
}

// Opens a new file beside the target, hidden and with a random suffix. Created with 0666 so
// the kernel applies the umask, as for any new file.
int CreateTemporary(const fs::path& target, std::string& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".";
        for (int i = 0; i < 8; ++i) suffix.push_back(kLetters[pick(random)]);
        fs::path name = target;
        name.replace_filename("." + target.filename().native() + suffix);
        temporary = name.native();
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool KeepAttributes(int fd, const TargetFile& file) {
    if (!file.exists) return true;
    // Only the superuser may give a file away; anyone else keeps the file as their own.
    if (fchown(fd, file.info.st_uid, file.info.st_gid) != 0 && errno != EPERM) return false;
    return fchmod(fd, file.info.st_mode & 07777) == 0;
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
    TargetFile existing;
    if (const AtomicWriteResult refused = CheckTarget(target, existing);
        refused.status != AtomicWriteStatus::Written) {
        return refused;
    }
    std::string temporary;
    const int fd = CreateTemporary(target, temporary);
    if (fd < 0) return Failure(WhyNoNewFile(errno), errno);

    const bool written = KeepAttributes(fd, existing) && WriteAll(fd, bytes) && fsync(fd) == 0;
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
    SyncFolder(target.has_parent_path() ? target.parent_path() : fs::path("."));
    return {};
}

std::wstring FailureReasonText(const AtomicWriteResult& result) {
    switch (result.status) {
        case AtomicWriteStatus::NotRegularFile:
            return kNotRegularFileReason;
        case AtomicWriteStatus::ReadOnlyFile:
            return L"the file is read-only";
        case AtomicWriteStatus::FolderNotWritable:
            return L"its folder is not writable (" + SystemReasonText(result.error) + L")";
        default:
            return SystemReasonText(result.error);
    }
}
