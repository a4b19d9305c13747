// Replacing a file so that it holds either its old contents or the new ones, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

enum class AtomicWriteStatus {
    Written,
    ReadOnlyFile,       // the target exists and its permissions forbid writing to it
    FolderNotWritable,  // no file may be made in the target's folder (permissions, read-only disk)
    CannotCreate,       // the target is a folder or cannot be reached, or no temporary file
    NotRegularFile,     // the target is a device, pipe or socket: never replaced
    WriteFailed,        // writing, flushing or renaming failed (full disk, I/O error, ...)
};

struct AtomicWriteResult {
    AtomicWriteStatus status = AtomicWriteStatus::Written;
    int error = 0;  // errno of the failing step
};

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. On failure the temporary file is removed and `path` is left as it was. A new file
// gets the usual permissions (0666 less the umask), a replaced file keeps its own.
AtomicWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Why a write failed, in words for the user: that the file is read-only or its folder not
// writable, the system's reason, or that the target is not a regular file.
std::wstring FailureReasonText(const AtomicWriteResult& result);

// What to do about a read-only file (a folder the user may write to does not help there).
inline constexpr wchar_t kReadOnlyFileAdvice[] =
    L"Save under another name, or make the file writable and save again.";
