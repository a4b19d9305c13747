// Following the symbolic links of a path to save to, only where the kernel's protected-links rule
// would follow them, whatever the machine's own setting says.
#pragma once

#include <filesystem>

struct ResolvedPath {
    std::filesystem::path path;       // the file the links lead to (may not exist yet)
    std::filesystem::path refusedAt;  // set when a link was not followed: that link
    int error = 0;                    // errno when the links could not be read (ELOOP, ...)

    bool Refused() const { return !refusedAt.empty(); }
};

// Resolves every symbolic link in `path` (its folders' and its own), one at a time. A link is
// followed if the caller owns it, if its folder is not both sticky and world-writable, or if the
// link and its folder have the same owner. In a shared folder such as /tmp another user could
// otherwise point a name at the caller's files and have a save replace them.
ResolvedPath ResolveLinksSafely(const std::filesystem::path& path);

// Whether a link with owner `linkOwner` in a folder described by `folder` may be followed by the
// user `follower` (the kernel's rule for sticky, world-writable folders).
bool MayFollowLink(uid_t linkOwner, const struct stat& folder, uid_t follower);
