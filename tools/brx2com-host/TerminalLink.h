// The stable name under which the host offers its terminal (--link PATH). Programs trust what
// they find under that name, so only a link of our own kind is ever replaced or removed, and a
// folder where another user could take the name first is refused unless asked for.
#pragma once

#include <string>

class TerminalLink {
  public:
    TerminalLink() = default;
    ~TerminalLink();
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

    // Offers `terminal` under `path`: a free name is taken, a symbolic link to a pseudo-terminal
    // (left by an earlier run) is replaced in one step, anything else is refused and left as
    // it is. A folder that any user may write to is refused unless `anywhere`.
    bool Offer(const std::string& path, const std::string& terminal, bool anywhere);
    // Removes the link, but only while it still points to our terminal.
    void Withdraw();

    const std::string& Error() const { return error_; }

  private:
    bool Refuse(const std::string& path, const std::string& why);

    std::string path_;
    std::string terminal_;
    std::string error_;
};

// Whether `target` names the client side of a pseudo-terminal (/dev/pts/N).
bool IsPseudoTerminalPath(const std::string& target);
