#include "acquisition/AtomicFile.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "acquisition/DataFilePaths.h"
#include "acquisition/LinkResolution.h"
#include "acquisition/TextEncoding.h"

namespace fs = std::filesystem;

namespace {

// What a replaced file keeps: its permissions and, where allowed, its owner.
struct TargetFile {
    bool exists = false;
    struct stat info {};
};

AtomicWriteResult Failure(AtomicWriteStatus status, int error) {
    AtomicWriteResult result;
    result.status = status;
    result.error = error;
    return result;
}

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
        return Failure(AtomicWriteStatus::CannotCreate, errno);
    }
    file.exists = true;
    if (S_ISDIR(file.info.st_mode)) return Failure(AtomicWriteStatus::CannotCreate, EISDIR);
    if (!S_ISREG(file.info.st_mode)) return Failure(AtomicWriteStatus::NotRegularFile, 0);
    if (access(target.c_str(), W_OK) != 0) return Failure(WhyNotWritable(errno), errno);
    return {};
}

// Opens a new file beside the target under a hidden name of fixed length, so a target whose
// name is as long as a name may be can still be replaced. Created with 0666 so the kernel
// applies the umask, as for any new file.
int CreateTemporary(const fs::path& target, std::string& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".velta-";
        for (int i = 0; i < 12; ++i) name.push_back(kLetters[pick(random)]);
        temporary = fs::path(target).replace_filename(name).native();
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Keeps the replaced file's owner and group where the user may, else at least its group (a
// member of a shared file's group may give the group to their own file), and notes when
// neither could be kept.
bool KeepAttributes(int fd, const TargetFile& file, AtomicWriteResult& result) {
    if (!file.exists) return true;
    if (fchown(fd, file.info.st_uid, file.info.st_gid) != 0) {
        if (errno != EPERM) return false;
        if (fchown(fd, static_cast<uid_t>(-1), file.info.st_gid) != 0) {
            if (errno != EPERM) return false;
            result.ownerAndGroupLost = true;
            result.formerOwner = file.info.st_uid;
            result.formerGroup = file.info.st_gid;
        }
    }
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

std::wstring UserText(uid_t uid) {
    const passwd* user = getpwuid(uid);
    return user != nullptr ? DecodeUtf8OrLatin1(user->pw_name) : std::to_wstring(uid);
}

std::wstring GroupText(gid_t gid) {
    const group* entry = getgrgid(gid);
    return entry != nullptr ? DecodeUtf8OrLatin1(entry->gr_name) : std::to_wstring(gid);
}

}  // namespace

AtomicWriteResult WriteFileAtomically(const fs::path& path, std::string_view bytes) {
    const ResolvedPath resolved = ResolveLinksSafely(path);
    if (resolved.Refused()) {
        AtomicWriteResult refused = Failure(AtomicWriteStatus::UntrustedLink, 0);
        refused.untrustedLink = resolved.refusedAt;
        return refused;
    }
    if (resolved.error != 0) return Failure(AtomicWriteStatus::CannotCreate, resolved.error);
    const fs::path& target = resolved.path;
    TargetFile existing;
    if (const AtomicWriteResult refused = CheckTarget(target, existing);
        refused.status != AtomicWriteStatus::Written) {
        return refused;
    }
    std::string temporary;
    const int fd = CreateTemporary(target, temporary);
    if (fd < 0) return Failure(WhyNoNewFile(errno), errno);

    AtomicWriteResult result;
    const bool written =
        KeepAttributes(fd, existing, result) && WriteAll(fd, bytes) && fsync(fd) == 0;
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
    SyncFolder(target.parent_path());
    return result;
}

std::wstring FailureReasonText(const AtomicWriteResult& result) {
    switch (result.status) {
        case AtomicWriteStatus::NotRegularFile:
            return kNotRegularFileReason;
        case AtomicWriteStatus::ReadOnlyFile:
            return L"the file is read-only";
        case AtomicWriteStatus::UntrustedLink:
            return L"it leads through the symbolic link " + QuotedPathText(result.untrustedLink) +
                   L", which another user made in a folder anyone may write to; it was not "
                   L"followed and nothing was changed";
        case AtomicWriteStatus::FolderNotWritable:
            return L"its folder is not writable (" + SystemReasonText(result.error) + L")";
        default:
            return SystemReasonText(result.error);
    }
}

std::wstring OwnershipNoticeText(const fs::path& path, const AtomicWriteResult& result) {
    if (!result.ownerAndGroupLost) return {};
    return QuotedPathText(path) + L" now belongs to you and your own group: its owner " +
           UserText(result.formerOwner) + L" and group " + GroupText(result.formerGroup) +
           L" could not be kept, so they may no longer reach it. Ask its owner to give it back "
           L"to the group if they need it.";
}
