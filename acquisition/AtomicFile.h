// Replacing a file so that it holds either its old contents or the new ones, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

enum class AtomicWriteStatus {
    Written,
    CannotCreate,    // the target is a folder or not writable, or no temporary file in its folder
    NotRegularFile,  // the target is a device, pipe or socket: never replaced
    WriteFailed,     // writing, flushing or renaming failed (full disk, I/O error, ...)
};

struct AtomicWriteResult {
    AtomicWriteStatus status = AtomicWriteStatus::Written;
    int error = 0;  // errno of the failing step
};

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and renames it over
// `path`. On failure the temporary file is removed and `path` is left as it was. A new file
// gets the usual permissions (0666 less the umask), a replaced file keeps its own.
AtomicWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Why a write failed, in words for the user: the system's reason, or that the target is not a
// regular file (refused before any system call could fail, so there is no errno to show).
std::wstring FailureReasonText(const AtomicWriteResult& result);
