/*
 * Places a symbolic link to the terminal at a chosen path and takes it away again. Offer checks
 * the folder first, then what already stands at the name, and only then puts the new link in
 * place. It remembers path and target on success, and Withdraw compares the link with that target
 * before removing it. Refusals leave their reason in the error text.
 */
#include "tools/brx2com-host/TerminalLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace {

constexpr char kPseudoTerminalFolder[] = "/dev/pts/";

// readlink adds no terminating zero, so the length it returns sets the end of the string. A path
// that cannot be read as a link gives an empty string, which IsPseudoTerminalPath rejects.
std::string LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// A bare name such as "ttyBRX0" has no parent part and stands in the current folder, hence ".".
std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// What stands at a name, for a refusal.
std::string Kind(const struct stat& at, const std::string& path) {
    if (S_ISLNK(at.st_mode)) return "a symbolic link to " + LinkTarget(path);
    if (S_ISREG(at.st_mode)) return "a regular file";
    if (S_ISDIR(at.st_mode)) return "a folder";
    return "a device, pipe or socket";
}

}  // namespace

// Accepts "/dev/pts/3" but not "/dev/pts/", "/dev/pts/ptmx" or "/dev/pts/3/x": one or more digits
// have to follow the folder, and nothing else.
bool IsPseudoTerminalPath(const std::string& target) {
    if (!target.starts_with(kPseudoTerminalFolder)) return false;
    const std::string number = target.substr(std::strlen(kPseudoTerminalFolder));
    return !number.empty() && std::all_of(number.begin(), number.end(),
                                          [](unsigned char c) { return std::isdigit(c); });
}

TerminalLink::~TerminalLink() { Withdraw(); }

bool TerminalLink::Offer(const std::string& path, const std::string& terminal, bool anywhere) {
    const std::string folder = FolderOf(path);
    struct stat folderState {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (::stat(folder.c_str(), &folderState) != 0 || !S_ISDIR(folderState.st_mode)) {
        return Refuse(path, "its folder " + folder + " does not exist");
    }
    // Only the write bit for others is looked at. A sticky folder such as /tmp, with mode 1777, is
    // therefore refused as well.
    if ((folderState.st_mode & S_IWOTH) != 0 && !anywhere) {
        return Refuse(
            path, "any user may write to its folder " + folder +
                      ", so another user could take the name first and hand programs a terminal "
                      "of their own; put the link in a folder of yours, for example --link "
                      "\"$XDG_RUNTIME_DIR/ttyBRX0\", or add --link-anywhere if that is meant");
    }
    struct stat existing {};
    // lstat looks at the link itself, so a link whose terminal is long gone is still seen and can
    // be replaced. With stat it would look like a free name.
    if (::lstat(path.c_str(), &existing) == 0 &&
        !(S_ISLNK(existing.st_mode) && IsPseudoTerminalPath(LinkTarget(path)))) {
        return Refuse(
            path, "it is " + Kind(existing, path) +
                      ", and only a link to a pseudo-terminal is replaced; remove it yourself if "
                      "it is not needed, or choose another --link path");
    }
    // Made under a name of our own and renamed into place, so the name never stands empty
    // for another program to take.
    const std::string fresh = folder + "/.brx2com-link-" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    // The temporary name lies in the same folder because rename replaces in one step only within
    // one file system. The process id keeps hosts running side by side apart, and the unlink
    // before this clears a leftover with the same id, which would make symlink fail.
    if (::symlink(terminal.c_str(), fresh.c_str()) != 0) {
        return Refuse(path, std::string("the link could not be made: ") + std::strerror(errno));
    }
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
        // Kept because the unlink that follows may change errno.
        const int error = errno;
        ::unlink(fresh.c_str());
        return Refuse(path,
                      std::string("the link could not be put in place: ") + std::strerror(error));
    }
    // Set only after the rename, so after a refused first offer Withdraw finds an empty path and
    // touches nothing.
    path_ = path;
    terminal_ = terminal;
    return true;
}

void TerminalLink::Withdraw() {
    if (path_.empty()) return;
    // Someone may have put something else there meanwhile: that is theirs.
    if (LinkTarget(path_) == terminal_) ::unlink(path_.c_str());
    // An empty path means there is no link to remove, so a second call, as from the destructor,
    // does nothing.
    path_.clear();
}

bool TerminalLink::Refuse(const std::string& path, const std::string& why) {
    error_ = "cannot offer the terminal as " + path + ": " + why;
    return false;
}
