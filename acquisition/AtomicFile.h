// Replacing a file so that it holds either its old contents or the new ones, never a mix.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

enum class AtomicWriteStatus {
    Written,
    ReadOnlyFile,       // the target exists and its permissions forbid writing to it
    FolderNotWritable,  // no file may be made in the target's folder (permissions, read-only disk)
    CannotCreate,       // the target is a folder or cannot be reached, or no temporary file
    NotRegularFile,     // the target is a device, pipe or socket: never replaced
    UntrustedLink,      // a link on the way was made by another user in a shared folder
    WriteFailed,        // writing, flushing or renaming failed (full disk, I/O error, ...)
};

struct AtomicWriteResult {
    AtomicWriteStatus status = AtomicWriteStatus::Written;
    int error = 0;                        // errno of the failing step
    std::filesystem::path untrustedLink;  // the link not followed (UntrustedLink)
    // Written, but the replaced file's owner and group both had to give way to the user's own.
    bool ownerAndGroupLost = false;
    uid_t formerOwner = 0;
    gid_t formerGroup = 0;
};

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. On failure the temporary file is removed and `path` is left as it was. A new file
// gets the usual permissions (0666 less the umask), a replaced file keeps its own and its owner
// and group where the user may keep them (the group alone when only that is allowed).
// Symbolic links are followed only where the kernel's protected-links rule follows them
// (ResolveLinksSafely); otherwise nothing is touched and UntrustedLink tells which link.
AtomicWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Why a write failed, in words for the user: that the file is read-only or its folder not
// writable, the system's reason, or that the target is not a regular file.
std::wstring FailureReasonText(const AtomicWriteResult& result);

// Said after a save that could keep neither the owner nor the group of the file it replaced
// (empty otherwise): the file now belongs to the user, and the former owner and group may no
// longer reach it.
std::wstring OwnershipNoticeText(const std::filesystem::path& path,
                                 const AtomicWriteResult& result);

// What to do about a read-only file (a folder the user may write to does not help there).
inline constexpr wchar_t kReadOnlyFileAdvice[] =
    L"Save under another name, or make the file writable and save again.";
