/*
 * Creates a pseudo-terminal and works on it through its master side. Create has to succeed before
 * the other methods have a descriptor to use. It also sets an inotify watch on the client's device
 * node, so that a caller can wait for an open or close, empty the watch and then ask InUse for the
 * present state. HangUp closes the master and withdraws the link.
 */
#include "tools/brx2com-host/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/brx2com-host/TerminalSpeed.h"

namespace {
// The reset to -1 lets this run twice on the same descriptor, as when HangUp is called before the
// destructor.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}
}  // namespace

PseudoTerminal::~PseudoTerminal() {
    HangUp();
    CloseIfOpen(watch_);
}

bool PseudoTerminal::Create() {
    // Non-blocking, so reads and writes report EAGAIN instead of holding up a thread.
    // Close-on-exec keeps a child program from holding the master open, which would put off the
    // hang-up.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) return fail("cannot create a pseudo-terminal");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0)
        return fail("cannot unlock the pseudo-terminal");
    const char* name = ptsname(master_);
    if (name == nullptr) return fail("cannot name the pseudo-terminal");
    // Copied at once, because ptsname returns a buffer that a later call may overwrite.
    path_ = name;
    // Packet mode: besides data, the master learns of every change of the client's settings
    // (while the client's settings carry EXTPROC, which Settings() keeps set).
    int on = 1;
    if (ioctl(master_, TIOCPKT, &on) != 0) return fail("cannot put " + path_ + " in packet mode");
    termios settings{};
    if (tcgetattr(master_, &settings) != 0) return fail("cannot read the settings of " + path_);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    settings.c_lflag |= EXTPROC;
    if (tcsetattr(master_, TCSANOW, &settings) != 0) return fail("cannot set up " + path_);
    // Opening and closing the client side is seen on its device node.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 ||
        inotify_add_watch(watch_, path_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        return fail("cannot watch " + path_ + " for programs opening it");
    return true;
}

bool PseudoTerminal::MakeLink(const std::string& link, bool anywhere) {
    if (link_.Offer(link, path_, anywhere)) return true;
    error_ = link_.Error();
    return false;
}

void PseudoTerminal::DrainOpenEvents() {
    // The events are read only to make the descriptor unreadable again; their contents are not
    // used.
    alignas(inotify_event) char buffer[4096];
    while (::read(watch_, buffer, sizeof buffer) > 0) {
    }
}

bool PseudoTerminal::InUse() const {
    // The master reports a hang-up exactly while no program has the client side open.
    pollfd state{master_, 0, 0};
    // POLLHUP is reported even though no events are asked for, and the timeout of 0 makes this a
    // look without waiting. A failed poll counts as not in use.
    return ::poll(&state, 1, 0) >= 0 && (state.revents & POLLHUP) == 0;
}

std::optional<termios> PseudoTerminal::Settings() {
    termios settings{};
    if (tcgetattr(master_, &settings) != 0) return std::nullopt;
    if ((settings.c_lflag & EXTPROC) == 0) {
        termios asking = settings;
        asking.c_lflag |= EXTPROC;
        tcsetattr(master_, TCSANOW, &asking);
    }
    return settings;
}

std::optional<unsigned> PseudoTerminal::Speed() const { return ReadTerminalSpeed(master_); }

// The output of the master is the input of the client side, so this drops what programs have not
// read.
void PseudoTerminal::DiscardUnread() { tcflush(master_, TCOFLUSH); }

void PseudoTerminal::HangUp() {
    CloseIfOpen(master_);
    link_.Withdraw();
}

// Reads errno, so it has to be called before another system call can change it.
bool PseudoTerminal::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}
