/*
 * Resolves a path one name at a time, keeping a prefix already resolved and a queue of names still
 * to walk. A link's target goes back into that queue, so links inside targets meet the same
 * ownership check. The walk ends with a resolved path, a refused link or an errno value.
 */
#include "acquisition/LinkResolution.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>

namespace fs = std::filesystem;

namespace {

// The kernel gives up after as many links in one lookup.
constexpr int kMostLinks = 40;

std::deque<fs::path> Components(const fs::path& path) {
    std::deque<fs::path> parts;
    for (const fs::path& part : path.relative_path()) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

std::string ReadLink(const fs::path& link) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return {};
    target.resize(static_cast<std::size_t>(length));
    return target;
}

}  // namespace

bool MayFollowLink(uid_t linkOwner, const struct stat& folder, uid_t follower) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || linkOwner == follower || linkOwner == folder.st_uid;
}

ResolvedPath ResolveLinksSafely(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = path.is_absolute() ? path : fs::current_path(error) / path;
    if (error) return {path, {}, error.value()};
    std::deque<fs::path> remaining = Components(absolute);
    fs::path resolved = "/";
    int linksFollowed = 0;
    while (!remaining.empty()) {
        const fs::path part = remaining.front();
        remaining.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // Links in the prefix were already replaced, so dropping its last name gives the real
            // parent; at the root it stays the root.
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path candidate = resolved / part;
        struct stat link {};
        if (lstat(candidate.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            // Missing or not a link: later steps report what is wrong with it.
            resolved = candidate;
            continue;
        }
        struct stat folder {};
        if (stat(resolved.c_str(), &folder) != 0) return {path, {}, errno};
        if (!MayFollowLink(link.st_uid, folder, geteuid())) return {path, candidate, 0};
        // Forty links pass and the next one ends the walk, which stops links that lead to each
        // other.
        if (++linksFollowed > kMostLinks) return {path, {}, ELOOP};
        const fs::path target = ReadLink(candidate);
        if (target.empty()) return {path, {}, errno};
        if (target.is_absolute()) resolved = "/";
        std::deque<fs::path> parts = Components(target);
        // The target's names go before those still waiting: for /a/l/f with l leading to ../b, the
        // queue becomes "..", "b", "f" and the result is /b/f.
        remaining.insert(remaining.begin(), parts.begin(), parts.end());
    }
    return {resolved, {}, 0};
}
